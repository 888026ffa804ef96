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

const char* trackirName(TrackIRState state) {
  switch (state) {
    case TrackIRState::reconnecting:
      return "reconnecting";
    case TrackIRState::mouseEmulation:
      return "mouse-emulation";
    case TrackIRState::stalled:
      return "stalled";
    case TrackIRState::fresh:
      break;
  }
  return "fresh";
}

// The record's words as the last datagram that left carried them: none
// before the first.
std::string recordWord(const PoseSample& sample, std::uint16_t word) {
  return sample.sequence > 0 ? std::to_string(word) : "null";
}

// A reading of the moment for the page: GET and HEAD only, never cached.
void replyReading(ResponseWriter& writer, const Request& request,
                  std::string (*body)(const BridgeStatus&)) {
  if (request.method != "GET" && request.method != "HEAD") {
    writer.setHeader("Allow", "GET, HEAD");
    replyError(writer, 405, "Invalid request method");
    return;
  }
  writer.setHeader("Content-Type", "application/json");
  // Each reading is of its moment; a cached one would tell of a past run.
  writer.setHeader("Cache-Control", "no-store");
  writer.write(body(bridgeStatus()));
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
           startError +
           R"(, "trackirStatus": null, "frameAgeMs": null, "reconnectReason": null, )"
           R"("trackirError": null})";
  }
  const RunHealthReading& health = status.health;
  std::string body = "{\"running\": true, \"destination\": " + jsonString(status.destination);
  body += ", \"posesPerSecond\": " + std::to_string(health.posesPerSecond);
  body += ", \"trackirFramesPerSecond\": " + std::to_string(health.trackirFramesPerSecond);
  body += ", \"receiver\": \"" + std::string(receiverName(health.receiver));
  body += "\", \"trackir\": \"";
  body += trackirName(health.trackir);
  body += '"';
  body += health.senderEnded ? ", \"sender\": \"ended\"" : ", \"sender\": \"running\"";
  body += ", \"senderError\": ";
  body += health.senderError ? jsonString(*health.senderError) : "null";
  body += ", \"startError\": " + startError;
  body += ", \"trackirStatus\": " + recordWord(health.lastPose, health.lastPose.pose.status);
  body += ", \"frameAgeMs\": " + std::to_string(health.frameAgeMs);
  if (!health.reconnect) {
    body += ", \"reconnectReason\": null, \"trackirError\": null}";
  } else if (health.reconnect->notRunning) {
    body += ", \"reconnectReason\": \"not-running\", \"trackirError\": null}";
  } else {
    body += ", \"reconnectReason\": \"error\", \"trackirError\": {\"code\": " +
            std::to_string(health.reconnect->code) +
            ", \"name\": " + jsonString(npResultName(health.reconnect->code)) + "}}";
  }
  return body;
}

void reportBridgeStatus(ResponseWriter& writer, const Request& request) {
  replyReading(writer, request, bridgeStatusJson);
}

std::string poseJson(const BridgeStatus& status) {
  if (!status.running) {
    return R"({"running": false, "sequence": null, "pose": null, "frameSignature": null, )"
           R"("frameAgeMs": null, "trackirStatus": null, "trackir": null})";
  }
  const RunHealthReading& health = status.health;
  const PoseSample& sample = health.lastPose;
  std::string body = "{\"running\": true, \"sequence\": " + std::to_string(sample.sequence);
  if (sample.sequence == 0) {
    body += ", \"pose\": null";
  } else {
    static constexpr const char* kNames[] = {"x", "y", "z", "yaw", "pitch", "roll"};
    const char* separator = ", \"pose\": {";
    for (std::size_t i = 0; i < sample.pose.frame.values.size(); ++i) {
      body += separator;
      body += '"';
      body += kNames[i];
      body += "\": ";
      body += jsonNumber(sample.pose.frame.values[i]);
      separator = ", ";
    }
    body += "}";
  }
  body += ", \"frameSignature\": " + recordWord(sample, sample.pose.frameSignature);
  body += ", \"frameAgeMs\": " + std::to_string(health.frameAgeMs);
  body += ", \"trackirStatus\": " + recordWord(sample, sample.pose.status);
  body += ", \"trackir\": \"";
  body += trackirName(health.trackir);
  body += "\"}";
  return body;
}

void reportPose(ResponseWriter& writer, const Request& request) {
  replyReading(writer, request, poseJson);
}

}  // namespace posebridge
