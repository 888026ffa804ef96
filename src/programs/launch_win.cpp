#include "programs/launch_command.h"

namespace posebridge {

// Start-Process returns once the program's process has been created; a
// process list taken before PowerShell has got that far (a second
// press of the button, say) would not show it.
std::optional<std::string> launchProgram(std::string_view executable) {
  platform::Command command = powerShellStart(executable);
  return platform::startAndAwait(command.program, command.args, kLauncherPatience);
}

}  // namespace posebridge
