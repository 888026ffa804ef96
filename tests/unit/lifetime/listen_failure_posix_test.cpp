#include <gtest/gtest.h>

#include "lifetime/listen_failure.h"

namespace posebridge {
namespace {

TEST(ListenFailureMessage, AccessDeniedSaysTheSystemRefuses) {
  EXPECT_EQ(listenFailureMessage(ListenFailure::accessDenied, 8000,
                                 "listen tcp 127.0.0.1:8000: bind: the system's reason"),
            "The system does not let Posebridge listen on port 8000. "
            "listen tcp 127.0.0.1:8000: bind: the system's reason");
}

}  // namespace
}  // namespace posebridge
