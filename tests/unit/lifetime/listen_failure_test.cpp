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
      // The system's own words on this system; Windows names its reserved
      // ranges (checked under Wine).
      {ListenFailure::accessDenied,
       "The system does not let Posebridge listen on port 8000. "
       "listen tcp 127.0.0.1:8000: bind: the system's reason"},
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
