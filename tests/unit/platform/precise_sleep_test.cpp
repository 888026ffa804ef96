#include "platform/precise_sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace posebridge::platform {
namespace {

TEST(PreciseSleeper, SleepsUntilAFutureDeadlineAndNotForAPastOne) {
  std::thread([] {
    PreciseSleeper sleeper;
    using std::chrono::steady_clock;
    // Deadlines already passed, the clock's epoch included, return at once.
    sleeper.sleepUntil(steady_clock::now() - std::chrono::seconds(1));
    sleeper.sleepUntil(steady_clock::time_point{});
    for (int i = 0; i < 5; ++i) {
      const steady_clock::time_point deadline =
          steady_clock::now() + std::chrono::nanoseconds(6'060'606);
      sleeper.sleepUntil(deadline);
      EXPECT_GE(steady_clock::now(), deadline);
    }
  }).join();
}

}  // namespace
}  // namespace posebridge::platform
