#include "programs/launch_command.h"

namespace posebridge {

platform::Command launchCommand(std::string_view executable) {
  return powerShellStart(executable);
}

}  // namespace posebridge
