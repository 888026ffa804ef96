#include "routes/bridge_routes.h"

#include <string>

#include "base/log.h"
#include "bridge/bridge.h"
#include "lifetime/watchdog.h"
#include "server/json.h"

namespace posebridge {
namespace {

const char* receiverName(ReceiverState state) {
  switch (state) {
    case ReceiverState::listening:
      return "listening";
    case ReceiverState::notListening:
      return "not-listening";
    case ReceiverState::unknown:
      break;
  }
  return "unknown";
}

}  // namespace

void RunApp(ResponseWriter& writer, const Request&) {
  // The refusal is answered at once, also when the console's next line
  // ends the program: no request waits for that line.
  if (auto refusal = StartApp()) {
    replyError(writer, 500, *refusal);
    return;
  }
  consoleLine("Application started");
  writer.write("Application started");
}

void StopApp(ResponseWriter& writer, const Request&) {
  StopApplication();
  // A run that kept the program up without its page ends here: the
  // 30 seconds count from the stop, though the last ping came before it.
  restartKeepAlive();
  consoleLine("Application stopped");
  writer.write("Application stopped");
}

std::string bridgeStatusJson(const BridgeStatus& status) {
  const std::string startError = status.startError ? jsonString(*status.startError) : "null";
  // With no run there is no destination, no TrackIR record and no sender to
  // speak of.
  if (!status.running) {
    return R"({"running": false, "destination": null, "posesPerSecond": 0, )"
           R"("trackirFramesPerSecond": 0, "receiver": "unknown", "trackir": null, )"
           R"("sender": null, "senderError": null, "startError": )" +
           startError + "}";
  }
  const RunHealthReading& health = status.health;
  std::string body = "{\"running\": true, \"destination\": " + jsonString(status.destination);
  body += ", \"posesPerSecond\": " + std::to_string(health.posesPerSecond);
  body += ", \"trackirFramesPerSecond\": " + std::to_string(health.trackirFramesPerSecond);
  body += ", \"receiver\": \"" + std::string(receiverName(health.receiver));
  body += health.trackir == TrackIRState::stalled ? "\", \"trackir\": \"stalled\""
                                                  : "\", \"trackir\": \"fresh\"";
  body += health.senderEnded ? ", \"sender\": \"ended\"" : ", \"sender\": \"running\"";
  body += ", \"senderError\": ";
  body += health.senderError ? jsonString(*health.senderError) : "null";
  body += ", \"startError\": " + startError + "}";
  return body;
}

void reportBridgeStatus(ResponseWriter& writer, const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    writer.setHeader("Allow", "GET, HEAD");
    replyError(writer, 405, "Invalid request method");
    return;
  }
  writer.setHeader("Content-Type", "application/json");
  // Each reading is of its moment; a cached one would tell of a past run.
  writer.setHeader("Cache-Control", "no-store");
  writer.write(bridgeStatusJson(bridgeStatus()));
}

}  // namespace posebridge
