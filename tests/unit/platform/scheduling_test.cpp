#include "platform/scheduling.h"

#include <gtest/gtest.h>

#include <vector>

namespace posebridge::platform {
namespace {

TEST(PowerThrottling, OptOutAsksOnceForFullSpeedAndHonouredTimers) {
  for (bool granted : {true, false}) {
    SCOPED_TRACE(granted ? "granted" : "refused");
    std::vector<PowerThrottlingState> asked;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    optOutOfPowerThrottling([&](const PowerThrottlingState& state) {
      asked.push_back(state);
      return granted;
    });
    // A refusal is neither retried nor reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(asked.size(), 1u);
    // Version 1; execution speed (0x1) and timer resolution (0x4) taken in
    // charge, and both off.
    EXPECT_EQ(asked[0].version, 1u);
    EXPECT_EQ(asked[0].controlMask, 0x1u | 0x4u);
    EXPECT_EQ(asked[0].stateMask, 0u);
  }
}

}  // namespace
}  // namespace posebridge::platform
