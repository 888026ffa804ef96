#pragma once

#include "server/http.h"

namespace posebridge {

// "/exit": POST redirects to the exit page and ends the process a second
// later; OPTIONS answers the CORS preflight; anything else is refused.
void exitHandler(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
