#include "routes/bridge_routes.h"

#include <string>

#include "base/log.h"
#include "bridge/bridge.h"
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
  StartApp();
  consoleLine("Application started");
  writer.write("Application started");
}

void StopApp(ResponseWriter& writer, const Request&) {
  StopApplication();
  consoleLine("Application stopped");
  writer.write("Application stopped");
}

std::string bridgeStatusJson(const BridgeStatus& status) {
  const RunHealthReading& health = status.health;
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::string body = "{\"running\": ";
  body += flag(status.running);
  body += ", \"destination\": ";
  body += status.running ? jsonString(status.destination) : "null";
  body += ", \"posesPerSecond\": ";
  body += std::to_string(status.running ? health.posesPerSecond : 0);
  body += ", \"receiver\": \"";
  body += status.running ? receiverName(health.receiver) : "unknown";
  // With no run there is no TrackIR record and no sender to speak of.
  body += "\", \"trackir\": ";
  if (!status.running)
    body += "null";
  else
    body += health.trackir == TrackIRState::stalled ? "\"stalled\"" : "\"fresh\"";
  body += ", \"sender\": ";
  if (!status.running)
    body += "null";
  else
    body += health.senderEnded ? "\"ended\"" : "\"running\"";
  body += ", \"senderError\": ";
  body += status.running && health.senderError ? jsonString(*health.senderError) : "null";
  body += ", \"startError\": ";
  body += status.startError ? jsonString(*status.startError) : "null";
  body += "}";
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
