#pragma once

#include "server/http.h"

namespace posebridge {

void checkRunningProcesses(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
