#include "routes/start_everything_route.h"

#include <chrono>
#include <optional>
#include <string>

#include "base/log.h"
#include "bridge/bridge.h"
#include "config/config.h"
#include "routes/launch_routes.h"
#include "server/json.h"

namespace posebridge {
namespace {

std::optional<std::string> tryStart() {
  std::optional<StartRefusal> refusal = tryStartApp();
  if (refusal) return refusal->reason;
  // As a press of Launch PBR says it.
  consoleLine("Application started");
  return std::nullopt;
}

PlayWorld programWorld() {
  PlayWorld world;
  world.trackIRRunning = [] { return programRunning(LaunchedProgram::trackIR); };
  world.launchTrackIR = [] { return launchProgram(LaunchedProgram::trackIR); };
  world.bridgeRunning = [] { return bridgeStatus().running; };
  world.tryStart = tryStart;
  // The sequence never ends the program, whatever stopped it: it may have
  // run by itself, with nobody at the console.
  world.reportRefusal = [](const std::string& reason) { reportStartRefusal({reason}); };
  world.opentrackRunning = [] { return programRunning(LaunchedProgram::opentrack); };
  world.launchOpentrack = [] { return launchProgram(LaunchedProgram::opentrack); };
  world.say = [](const std::string& line) { consoleLine(line); };
  world.now = [] { return std::chrono::steady_clock::now(); };
  return world;
}

// The one sequence of the process, shared by the route and the start's
// autostart. Never destroyed, like the router: its thread is the one it
// holds, joined by the next sequence, and the process may end from any
// thread while it runs.
StartEverything& processSequence() {
  static auto* sequence = new StartEverything(programWorld());
  return *sequence;
}

}  // namespace

std::string startEverythingJson(const PlayState& state) {
  std::string body = state.running ? "{\"running\": true" : "{\"running\": false";
  if (state.step) {
    body += ", \"step\": " + jsonString(stepName(*state.step));
    body += ", \"text\": " + jsonString(stepText(*state.step));
  } else {
    body += ", \"step\": null, \"text\": null";
  }
  body += ", \"failure\": ";
  body += state.failure ? jsonString(*state.failure) : "null";
  body += "}";
  return body;
}

void startEverythingHandler(ResponseWriter& writer, const Request& request) {
  const bool press = request.method == "POST";
  if (!press && request.method != "GET" && request.method != "HEAD") {
    writer.setHeader("Allow", "GET, HEAD, POST");
    replyError(writer, 405, "Invalid request method");
    return;
  }
  // The sequence may take a minute (TrackIR's software coming up, two
  // launchers), so a press is answered at once rather than holding a
  // connection that long; every page reads the state as it goes.
  StartEverything& sequence = processSequence();
  const bool started = press && sequence.start();
  writer.setHeader("Content-Type", "application/json");
  writer.setHeader("Cache-Control", "no-store");
  if (started) writer.setStatus(202);
  writer.write(startEverythingJson(sequence.state()));
}

void startEverythingIfAsked() {
  // Asked of itself at every start: a missing user folder is no reason to
  // end the program here, as the page's own requests will say.
  std::optional<std::string> path = findConfigFilePath(std::string(kConfigFolder));
  if (!path) return;
  ConfigFileRead read = readConfigFile(*path);
  if (read.error || read.missing) return;
  if (!configSwitch(read.config, kAutostartKey)) return;
  processSequence().start();
}

}  // namespace posebridge
