#include "routes/launch_routes.h"

#include <mutex>
#include <optional>
#include <string>

#include "base/log.h"
#include "config/config.h"
#include "config/trackir_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "programs/launch_command.h"
#include "programs/launch_slot.h"
#include "programs/process_match.h"

namespace posebridge {
namespace {

struct Program {
  const char* key;
  bool inFolder;           // the value names TrackIR's folder rather than the file
  std::string_view image;  // its name in the process list
  std::string_view name;   // as the player knows it
  const char* notSetMessage;
  const char* failurePrefix;
};

constexpr Program kTrackIR{"trackir_path",
                           true,
                           kTrackIRImage,
                           "TrackIR 5",
                           "TrackIR path is not set in config",
                           "Error launching TrackIR through PowerShell: "};
constexpr Program kOpentrack{"opentrack_path",
                             false,
                             kOpentrackImage,
                             "opentrack",
                             "Opentrack path is not set in config",
                             "Error launching Opentrack through PowerShell: "};

std::mutex launcherMutex;
Launcher launcherOverride;

Launcher currentLauncher() {
  std::lock_guard lock(launcherMutex);
  if (launcherOverride.start) return launcherOverride;
  return {startLaunch, kLauncherPatience};
}

std::string failureMessage(const Program& program, const LaunchOutcome& outcome) {
  return "Could not launch " + std::string(program.name) + ": " + outcome.failure;
}

LaunchSlot& launchSlot(const Program& program) {
  // A launch that outlasted its press is seen to have failed only later:
  // the console still says so.
  auto lateEnd = [](const Program& which) {
    return [&which](const LaunchOutcome& outcome) {
      if (outcome.state == LaunchState::failed)
        consoleLine("[FAIL] " + failureMessage(which, outcome));
    };
  };
  static LaunchSlot trackIR(lateEnd(kTrackIR)), opentrack(lateEnd(kOpentrack));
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
// while the program runs, or while it is being started, starts nothing.
// Otherwise the file must be there first, since on Windows Start-Process
// would give up on a missing file only after PowerShell had been started.
LaunchReply launch(const Program& program) {
  // A second press (a double-click, another tab) is answered at once rather
  // than holding a connection until the first launch ends.
  std::optional<LaunchSlot::Claim> claim = launchSlot(program).claim();
  if (!claim) return {409, std::string(program.name) + " is starting"};
  if (alreadyRunning(program)) return {409, std::string(program.name) + " is already running"};
  ConfigPathLookup lookup = lookupConfigPath(program.key);
  if (lookup.missing) {
    // The page offers "Launch Opentrack" before "Create config.cfg" has
    // made the file: a reason to tell the page, not to end the program.
    logLine("Error opening config file: " + *lookup.missing);
    return {500, std::string(kConfigMissingReply)};
  }
  const std::string& value = lookup.value;
  if (value.empty()) {
    logLine(program.notSetMessage);
    return {500, {}};
  }
  std::string file = program.inFolder ? trackIRExecutable(value) : value;
  if (platform::pathKind(file) != platform::PathKind::file) {
    std::string_view name = platform::fileName(file, platform::kNativePathStyle);
    std::string message = std::string(name.empty() ? file : name) + " not found: " + file;
    consoleLine("[FAIL] " + message);
    return {500, message};
  }
  Launcher how = currentLauncher();
  StartedLaunch started = how.start(file);
  if (!started.launch) {
    logLine(program.failurePrefix + started.error);
    return {500, {}};
  }
  LaunchOutcome outcome = claim->await(std::move(started.launch), how.patience);
  switch (outcome.state) {
    case LaunchState::started:
      break;
    case LaunchState::failed: {
      std::string message = failureMessage(program, outcome);
      consoleLine("[FAIL] " + message);
      return {500, message};
    }
    case LaunchState::starting:
      // A prompt for elevation that nobody answers yet, say. The slot stays
      // taken until PowerShell ends.
      return {202, std::string(program.name) + " is still starting"};
  }
  return {200, {}};
}

const Program& programOf(LaunchedProgram program) {
  return program == LaunchedProgram::trackIR ? kTrackIR : kOpentrack;
}

void reply(ResponseWriter& writer, const LaunchReply& launched) {
  if (launched.text.empty())
    writer.setStatus(launched.status);
  else
    replyError(writer, launched.status, launched.text);
}

}  // namespace

LaunchReply launchProgram(LaunchedProgram program) {
  return launch(programOf(program));
}

bool programRunning(LaunchedProgram program) {
  return alreadyRunning(programOf(program));
}

void setLauncher(Launcher launcher) {
  std::lock_guard lock(launcherMutex);
  launcherOverride = std::move(launcher);
}

void launchTrackIR(ResponseWriter& writer, const Request&) {
  reply(writer, launch(kTrackIR));
}

void launchOpentrack(ResponseWriter& writer, const Request&) {
  reply(writer, launch(kOpentrack));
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
  body.append(", \"trackIRStarting\": ");
  body.append(flag(launchSlot(kTrackIR).busy()));
  body.append(", \"openTrackStarting\": ");
  body.append(flag(launchSlot(kOpentrack).busy()));
  body.append("}");
  writer.write(body);
}

}  // namespace posebridge
