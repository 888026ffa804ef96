#include <gtest/gtest.h>

#include "lifetime/listen_failure.h"

namespace posebridge {
namespace {

// Windows refuses a port inside the ranges that it keeps for Hyper-V, WSL or
// Docker; the player is told the command that lists them.
TEST(ListenFailureMessage, AccessDeniedNamesTheReservedRangesAndTheirCommand) {
  EXPECT_EQ(listenFailureMessage(ListenFailure::accessDenied, 8000,
                                 "listen tcp 127.0.0.1:8000: bind: the system's reason"),
            "Windows reserves port 8000 (for Hyper-V, WSL or Docker), so Posebridge cannot listen "
            "on it. To see the reserved ranges, run in a Command Prompt: netsh interface ipv4 show "
            "excludedportrange protocol=tcp listen tcp 127.0.0.1:8000: bind: the system's reason");
}

}  // namespace
}  // namespace posebridge
