#include "lifetime/listen_failure.h"

#include <gtest/gtest.h>

namespace posebridge {
namespace {

TEST(ListenFailureMessage, TheWayOutFirstThenTheListenersOwnText) {
  struct Case {
    ListenFailure failure;
    const char* message;
  } cases[] = {
      {ListenFailure::addressInUse,
       "Port 8000 is in use by another program. Close it, then start Posebridge again. "
       "listen tcp 127.0.0.1:8000: bind: the system's reason"},
      // Access denied is told in each system's own words: the
      // listen_failure tests of each system.
      {ListenFailure::addressUnavailable, "listen tcp 127.0.0.1:8000: bind: the system's reason"},
      {ListenFailure::other, "listen tcp 127.0.0.1:8000: bind: the system's reason"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(listenFailureMessage(c.failure, 8000,
                                   "listen tcp 127.0.0.1:8000: bind: the system's reason"),
              c.message);
}

}  // namespace
}  // namespace posebridge
