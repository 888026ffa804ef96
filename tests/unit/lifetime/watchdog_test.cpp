#include <gtest/gtest.h>

#include <thread>

#include "lifetime/watchdog.h"

namespace posebridge {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Only lower bounds are checked: a loaded machine may wake late, never early.
TEST(RestartableTimer, ExpiresNoEarlierThanItsPeriod) {
  auto start = Clock::now();
  RestartableTimer timer(milliseconds(150));
  timer.waitForExpiry();
  EXPECT_GE(Clock::now() - start, milliseconds(150));
}

TEST(RestartableTimer, RestartFromAnotherThreadMovesTheDeadline) {
  RestartableTimer timer(milliseconds(200));
  Clock::time_point restartedAt;
  std::thread restarter([&] {
    std::this_thread::sleep_for(milliseconds(120));
    restartedAt = Clock::now();
    timer.restart();
  });
  timer.waitForExpiry();
  auto expiredAt = Clock::now();
  restarter.join();
  EXPECT_GE(expiredAt - restartedAt, milliseconds(200));
}

TEST(RestartableTimer, RestartAfterExpiryIsHarmless) {
  RestartableTimer timer(milliseconds(10));
  timer.waitForExpiry();
  timer.restart();
  timer.waitForExpiry();  // a fresh period, not a hang
}

}  // namespace
}  // namespace posebridge
