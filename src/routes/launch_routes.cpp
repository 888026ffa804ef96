#include "routes/launch_routes.h"

#include <mutex>
#include <string>

#include "base/log.h"
#include "config/config.h"
#include "config/trackir_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "programs/launch_command.h"
#include "programs/process_match.h"

namespace posebridge {
namespace {

struct Program {
  const char* key;
  bool inFolder;           // the value names TrackIR's folder rather than the file
  std::string_view image;  // its name in the process list
  const char* runningMessage;
  const char* notSetMessage;
  const char* failurePrefix;
};

constexpr Program kTrackIR{"trackir_path",
                           true,
                           kTrackIRImage,
                           "TrackIR 5 is already running",
                           "TrackIR path is not set in config",
                           "Error launching TrackIR through PowerShell: "};
constexpr Program kOpentrack{"opentrack_path",
                             false,
                             kOpentrackImage,
                             "opentrack is already running",
                             "Opentrack path is not set in config",
                             "Error launching Opentrack through PowerShell: "};

std::mutex& launchMutex(const Program& program) {
  static std::mutex trackIR, opentrack;
  return &program == &kTrackIR ? trackIR : opentrack;
}

// Asked first, before the configuration: a program that runs needs no
// launch, even one whose file has been moved since or whose configuration
// is gone. A list that can't be had doesn't stop the launch.
bool alreadyRunning(const Program& program) {
  platform::CapturedRun list = platform::listProcesses();
  if (list.error) {
    logLine("Failed to get process list");
    return false;
  }
  return lineStartsWithImage(list.output, program.image);
}

// A second copy of opentrack shares its UDP port with the first without an
// error, and a second TrackIR fights the first for the camera: so a press
// while the program runs starts nothing. Otherwise the file must be there
// first, since on Windows Start-Process gives up on a missing file only
// after PowerShell has been started, with nobody watching.
void launch(ResponseWriter& writer, const Program& program) {
  // One launch of a program at a time: a second press (a double-click)
  // waits for the first, and then finds the program in the list.
  std::lock_guard<std::mutex> oneAtATime(launchMutex(program));
  if (alreadyRunning(program)) {
    replyError(writer, 409, program.runningMessage);
    return;
  }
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
  std::string file = program.inFolder ? trackIRExecutable(value) : value;
  if (platform::pathKind(file) != platform::PathKind::file) {
    std::string_view name = platform::fileName(file, platform::kNativePathStyle);
    std::string message = std::string(name.empty() ? file : name) + " not found: " + file;
    consoleLine("[FAIL] " + message);
    replyError(writer, 500, message);
    return;
  }
  if (auto error = launchProgram(file)) {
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
  size_t opentrackCount = countLinesStartingWithImage(list.output, kOpentrackImage);
  std::string body = "{\"trackIRRunning\": ";
  body.append(flag(lineStartsWithImage(list.output, kTrackIRImage)));
  body.append(", \"openTrackRunning\": ");
  body.append(flag(opentrackCount > 0));
  body.append(", \"openTrackCount\": ");
  body.append(std::to_string(opentrackCount));
  body.append("}");
  writer.write(body);
}

}  // namespace posebridge
