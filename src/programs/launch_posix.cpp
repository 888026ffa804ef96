#include "programs/launch_command.h"

namespace posebridge {

// There is no PowerShell to go through: the file itself is started, and it
// is in the process table by the time it has been started.
std::optional<std::string> launchProgram(std::string_view executable) {
  return platform::startDetached(std::string(executable), {});
}

}  // namespace posebridge
