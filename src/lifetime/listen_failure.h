#pragma once

#include <string>
#include <string_view>

#include "server/http_server.h"

namespace posebridge {

// The fatal log's message when the control server cannot listen on `port`:
// what the player can do about it, then the listener's own text, which
// names the step and the system's reason.
std::string listenFailureMessage(ListenFailure failure, unsigned short port,
                                 std::string_view listenerText);

}  // namespace posebridge
