#include "programs/launch_command.h"

namespace posebridge {

const char kFolderSeparator = '\\';

LaunchCommand launchCommand(std::string_view executable) {
  return powerShellStart(executable);
}

}  // namespace posebridge
