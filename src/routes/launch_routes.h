#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "play/start_everything.h"
#include "programs/launch_command.h"
#include "server/http.h"

namespace posebridge {

// "/launch-TrackIR" and "/launch-opentrack": start the configured program,
// 200 once it has been started. One launch of each program at a time: a
// press while one is in flight is a 409 "opentrack is starting" (or
// "TrackIR 5 ..."), at once. A launch that has not come to an end within
// kLauncherPatience is a 202 "opentrack is still starting", and the next
// presses are refused until it ends. A 409 "opentrack is already running"
// when the process list shows it, and nothing is started; a 500 that says
// kConfigMissingReply when config.cfg does not exist; a bare 500 when the
// path is not configured; a 500 that says "<name> not found: <path>" when
// the configured file is not there; a 500 "Could not launch opentrack:
// <reason>" when the launch failed (the reason in PowerShell's words on
// Windows); a bare 500 when PowerShell itself could not be started. Each
// 500 with a text also writes it as a "[FAIL]" console line.
inline constexpr std::string_view kConfigMissingReply = "config.cfg does not exist";
void launchTrackIR(ResponseWriter& writer, const Request& request);
void launchOpentrack(ResponseWriter& writer, const Request& request);

// What a launch route does, and its answer, for the program's own use: the
// same checks, slot, console lines and outcomes as a press.
enum class LaunchedProgram { trackIR, opentrack };
LaunchReply launchProgram(LaunchedProgram program);
// Whether the program runs, by the launch routes' reading of the process
// list; a list that can't be had says no.
bool programRunning(LaunchedProgram program);

// How the launch routes start a program, and how long a press waits for the
// launch; tests put a stand-in go-between here. An empty `start` brings back
// the native way, startLaunch with kLauncherPatience.
struct Launcher {
  std::function<StartedLaunch(std::string_view executable)> start;
  std::chrono::milliseconds patience = kLauncherPatience;
};
void setLauncher(Launcher launcher);

// "/check-processes": whether TrackIR and opentrack run, as two booleans,
// how many opentrack processes there are (openTrackCount), and whether a
// launch of each is in flight (trackIRStarting, openTrackStarting), so that
// every tab can hold its button back meanwhile.
void checkRunningProcesses(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
