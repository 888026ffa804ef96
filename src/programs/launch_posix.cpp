#include "programs/launch_command.h"

namespace posebridge {

const char kFolderSeparator = '/';

// There is no PowerShell to go through: the file itself is started.
LaunchCommand launchCommand(std::string_view executable) {
  return {std::string(executable), {}};
}

}  // namespace posebridge
