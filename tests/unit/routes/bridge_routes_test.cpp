#include "routes/bridge_routes.h"

#include <gtest/gtest.h>

namespace posebridge {
namespace {

TEST(StopApp, IdleStopRepliesAndSaysResourcesAreReleased) {
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStdout();
    ResponseWriter writer;
    StopApp(writer, Request{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "All resources have been released and the application has been stopped.\n"
              "Application stopped\n");
    EXPECT_EQ(writer.status().value_or(200), 200);
    EXPECT_EQ(writer.body(), "Application stopped");
  }
}

}  // namespace
}  // namespace posebridge
