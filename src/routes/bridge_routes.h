#pragma once

#include "server/http.h"

namespace posebridge {

void RunApp(ResponseWriter& writer, const Request& request);
void StopApp(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
