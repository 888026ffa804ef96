#include "routes/launch_routes.h"

#include <string>

#include "base/log.h"
#include "config/config.h"
#include "config/trackir_folder.h"
#include "platform/process.h"
#include "programs/launch_command.h"
#include "programs/process_match.h"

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
  ConfigPathLookup lookup = lookupConfigPath(program.key);
  if (lookup.missing) {
    // The page offers "Launch Opentrack" before "Create config.cfg" has
    // made the file: a reason to tell the page, not to end the program.
    logLine("Error opening config file: " + *lookup.missing);
    replyError(writer, 500, kConfigMissingReply);
    return;
  }
  const std::string& value = lookup.value;
  if (value.empty()) {
    logLine(program.notSetMessage);
    writer.setStatus(500);
    return;
  }
  platform::Command command = launchCommand(program.inFolder ? trackIRExecutable(value) : value);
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

void checkRunningProcesses(ResponseWriter& writer, const Request&) {
  platform::CapturedRun list = platform::listProcesses();
  if (list.error) {
    replyError(writer, 500, "Failed to get process list");
    return;
  }
  auto flag = [](bool running) { return running ? "true" : "false"; };
  std::string body = "{\"trackIRRunning\": ";
  body.append(flag(lineStartsWithImage(list.output, kTrackIRImage)));
  body.append(", \"openTrackRunning\": ");
  body.append(flag(lineStartsWithImage(list.output, kOpentrackImage)));
  body.append("}");
  writer.write(body);
}

}  // namespace posebridge
