#include "lifetime/watchdog.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(RestartableTimer, RestartAfterExpiryGivesAFreshPeriod) {
  RestartableTimer timer(milliseconds(50));
  timer.waitForExpiry();
  const auto restartedAt = Clock::now();
  timer.restart();
  timer.waitForExpiry();
  EXPECT_GE(Clock::now() - restartedAt, milliseconds(50));
}

}  // namespace
}  // namespace posebridge
