#pragma once

#include <string_view>

#include "server/http.h"

namespace posebridge {

// "/launch-TrackIR" and "/launch-opentrack": start the configured program,
// 200 when it was started, a bare 500 when it is not configured or could not
// be started, and a 500 that says kConfigMissingReply when config.cfg does
// not exist.
inline constexpr std::string_view kConfigMissingReply = "config.cfg does not exist";
void launchTrackIR(ResponseWriter& writer, const Request& request);
void launchOpentrack(ResponseWriter& writer, const Request& request);

// "/check-processes": whether TrackIR and opentrack run, as two booleans.
void checkRunningProcesses(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
