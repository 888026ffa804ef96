#include "platform/scheduling.h"

#include <gtest/gtest.h>

#include <vector>

namespace posebridge::platform {
namespace {

// Version 1; execution speed (0x1) and, on the first request, timer
// resolution (0x4) taken in charge, and all of them off.
constexpr unsigned long kBoth = 0x1 | 0x4;
constexpr unsigned long kSpeedOnly = 0x1;

TEST(PowerThrottling, OptOutFallsBackToExecutionSpeedOnceWhenTheTimerPolicyIsUnknown) {
  struct Case {
    const char* name;
    std::vector<unsigned long> answers;  // the system's, one per request
    std::vector<unsigned long> controlMasks;
  };
  const Case cases[] = {
      {"Windows 11 grants both at once", {0}, {kBoth}},
      {"Windows 10 refuses the timer policy, then grants the speed", {87, 0}, {kBoth, kSpeedOnly}},
      {"refused twice", {87, 87}, {kBoth, kSpeedOnly}},
      // No SetProcessInformation (ERROR_PROC_NOT_FOUND) or no power policies
      // at all (ERROR_NOT_SUPPORTED): a smaller request fares no better.
      {"no such function", {127}, {kBoth}},
      {"no such policies", {50}, {kBoth}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PowerThrottlingState> asked;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    optOutOfPowerThrottling([&](const PowerThrottlingState& state) {
      asked.push_back(state);
      // A request beyond the expected ones is granted, so that it shows in
      // the count rather than ending the loop.
      return asked.size() <= c.answers.size() ? c.answers[asked.size() - 1] : 0ul;
    });
    // A refusal is never reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(asked.size(), c.controlMasks.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(asked[i].version, 1u) << "request " << i;
      EXPECT_EQ(asked[i].controlMask, c.controlMasks[i]) << "request " << i;
      EXPECT_EQ(asked[i].stateMask, 0u) << "request " << i;
    }
  }
}

}  // namespace
}  // namespace posebridge::platform
