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
// receiver, trackir, sender, senderError, startError, trackirStatus,
// frameAgeMs, reconnectReason and trackirError; those of a run null or
// neutral while no run is up.
std::string bridgeStatusJson(const BridgeStatus& status);

// GET /pose: the last pose that left, and what TrackIR's record said.
void reportPose(ResponseWriter& writer, const Request& request);
// Its body: running, sequence, pose (x, y, z, yaw, pitch, roll), frameSignature,
// frameAgeMs, trackirStatus and trackir; all but running null while no run is
// up, and the pose's values null where not finite.
std::string poseJson(const BridgeStatus& status);

}  // namespace posebridge
