#pragma once

#include <string>

#include "bridge/bridge.h"
#include "server/http.h"

namespace posebridge {

void RunApp(ResponseWriter& writer, const Request& request);
void StopApp(ResponseWriter& writer, const Request& request);

// GET /bridge-status: the bridge's health as one JSON object.
void reportBridgeStatus(ResponseWriter& writer, const Request& request);
// Its body: running, destination, posesPerSecond, trackirFramesPerSecond,
// receiver, trackir, sender and senderError, the last four null or neutral
// while no run is up.
std::string bridgeStatusJson(const BridgeStatus& status);

}  // namespace posebridge
