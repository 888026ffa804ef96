#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "platform/precise_sleep.h"

namespace posebridge::platform {
namespace {

TEST(PreciseSleeper, SleepsAtLeastThePeriodWithMinimalSlackOnItsThreadOnly) {
  std::thread([] {
    const int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    {
      PreciseSleeper sleeper;
      EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
      for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        sleeper.sleep(std::chrono::nanoseconds(6'060'606));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::nanoseconds(6'060'606));
      }
    }
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
  }).join();
}

}  // namespace
}  // namespace posebridge::platform
