#pragma once

#include "server/http.h"

namespace posebridge {

void launchTrackIR(ResponseWriter& writer, const Request& request);
void launchOpentrack(ResponseWriter& writer, const Request& request);
void checkConfigExists(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
