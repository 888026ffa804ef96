#include "programs/launch_command.h"

namespace posebridge {

// There is no PowerShell to go through: the file itself is started.
platform::Command launchCommand(std::string_view executable) {
  return {std::string(executable), {}};
}

}  // namespace posebridge
