#pragma once

#include <string_view>

#include "server/http.h"

namespace posebridge {

// "/launch-TrackIR" and "/launch-opentrack": start the configured program,
// 200 when it was started. A 409 that says "opentrack is already running"
// (or "TrackIR 5 ...") when the process list shows it, and nothing is
// started; a 500 that says kConfigMissingReply when config.cfg does not
// exist; a bare 500 when the path is not configured; a 500 that says
// "<name> not found: <path>", also written as a "[FAIL]" console line, when
// the configured file is not there; a bare 500 when it could not be started.
inline constexpr std::string_view kConfigMissingReply = "config.cfg does not exist";
void launchTrackIR(ResponseWriter& writer, const Request& request);
void launchOpentrack(ResponseWriter& writer, const Request& request);

// "/check-processes": whether TrackIR and opentrack run, as two booleans,
// and how many opentrack processes there are (openTrackCount).
void checkRunningProcesses(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
