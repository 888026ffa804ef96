#include "programs/launch_routes.h"

#include <string>

#include "config/config.h"
#include "lifetime/log.h"
#include "platform/files.h"
#include "platform/process.h"
#include "programs/launch_command.h"

namespace posebridge {
namespace {

struct Program {
  const char* key;
  bool inFolder;  // the value names TrackIR's folder rather than the file
  const char* notSetMessage;
  const char* failurePrefix;
};

constexpr Program kTrackIR{"trackir_path", true, "TrackIR path is not set in config",
                           "Error launching TrackIR through PowerShell: "};
constexpr Program kOpentrack{"opentrack_path", false, "Opentrack path is not set in config",
                             "Error launching Opentrack through PowerShell: "};

// Every request starts the program anew: whether it already runs is not
// asked, and whether it came up is not watched.
void launch(ResponseWriter& writer, const Program& program) {
  std::string value = getConfigPath(program.key);
  if (value.empty()) {
    logLine(program.notSetMessage);
    writer.setStatus(500);
    return;
  }
  LaunchCommand command =
      launchCommand(program.inFolder ? trackIRExecutable(value, kFolderSeparator) : value);
  if (auto error = platform::startDetached(command.program, command.args)) {
    logLine(program.failurePrefix + *error);
    writer.setStatus(500);
    return;
  }
  writer.setStatus(200);
}

}  // namespace

void launchTrackIR(ResponseWriter& writer, const Request&) {
  launch(writer, kTrackIR);
}

void launchOpentrack(ResponseWriter& writer, const Request&) {
  launch(writer, kOpentrack);
}

// Only a definite "no such file" counts as missing; a query that fails for
// another reason leaves the page believing the file is there.
void checkConfigExists(ResponseWriter& writer, const Request&) {
  bool missing = platform::fileStatus(appDataConfigPath()) == platform::FileStatus::missing;
  writer.setStatus(missing ? 404 : 200);
}

}  // namespace posebridge
