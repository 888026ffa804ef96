#include "bridge/run_health.h"

#include <gtest/gtest.h>

#include <chrono>

namespace posebridge {
namespace {

using namespace std::chrono_literals;
using Clock = RunHealth::Clock;

constexpr auto kCycle = 6'060'606ns;

// A run that has gone on for `seconds` at the poll rate, each record new
// and each frame written, on a clock of the test's own.
struct SteadyRun {
  explicit SteadyRun(bool toLoopback) : health(toLoopback, start) {}

  // Cycles until `until`; `renew` says whether TrackIR renews its record.
  void runUntil(Clock::time_point until, bool renew = true, bool write = true) {
    while (now + kCycle <= until) {
      now += kCycle;
      if (renew) ++signature;
      health.recordFetched(signature, now);
      if (write) health.datagramWritten();
    }
  }

  Clock::time_point start{10s};
  Clock::time_point now = start;
  std::uint16_t signature = 0;
  RunHealth health;
};

TEST(RunHealth, CountsTheDatagramsOfTheLastWholeSecond) {
  SteadyRun run(true);
  EXPECT_EQ(run.health.read(run.now).posesPerSecond, 0u) << "no second has passed yet";
  run.runUntil(run.start + 3s);
  RunHealthReading reading = run.health.read(run.now);
  EXPECT_GE(reading.posesPerSecond, 164u);
  EXPECT_LE(reading.posesPerSecond, 165u);
  EXPECT_EQ(reading.receiver, ReceiverState::listening);
  EXPECT_EQ(reading.trackir, TrackIRState::fresh);
  EXPECT_FALSE(reading.senderEnded);

  // Records go on, but nothing leaves any more: the next whole second says so.
  run.runUntil(run.now + 1100ms, true, false);
  reading = run.health.read(run.now);
  EXPECT_EQ(reading.posesPerSecond, 0u);
  EXPECT_EQ(reading.receiver, ReceiverState::unknown) << "no writes prove no listener";
}

TEST(RunHealth, APollerThatStoppedCyclingCountsNothing) {
  SteadyRun run(true);
  run.runUntil(run.start + 2100ms);  // the last window closed about 100 ms ago
  EXPECT_GT(run.health.read(run.now + 1s).posesPerSecond, 0u);
  EXPECT_EQ(run.health.read(run.now + 2s).posesPerSecond, 0u);
  EXPECT_EQ(run.health.read(run.now + 2s).receiver, ReceiverState::unknown);
}

TEST(RunHealth, ALongWaitAtAHandOverIsScaledToOneSecond) {
  const Clock::time_point start{10s};
  RunHealth health(false, start);
  // The sender held the poller up for three seconds; 30 frames left meanwhile.
  for (int i = 0; i < 30; ++i) health.datagramWritten();
  health.recordFetched(1, start + 3s);
  EXPECT_EQ(health.read(start + 3s).posesPerSecond, 10u);
}

TEST(RunHealth, ANobodyListensReportCountsForOneSecond) {
  SteadyRun run(true);
  run.runUntil(run.start + 2s);
  run.health.noListenerReported(run.now);
  EXPECT_EQ(run.health.read(run.now).receiver, ReceiverState::notListening);
  EXPECT_EQ(run.health.read(run.now + 999ms).receiver, ReceiverState::notListening);
  run.runUntil(run.now + 1100ms);
  EXPECT_EQ(run.health.read(run.now).receiver, ReceiverState::listening);
}

TEST(RunHealth, SilenceFromARemoteHostProvesNothing) {
  SteadyRun run(false);
  run.runUntil(run.start + 2s);
  RunHealthReading reading = run.health.read(run.now);
  EXPECT_GT(reading.posesPerSecond, 0u);
  EXPECT_EQ(reading.receiver, ReceiverState::unknown);
  run.health.noListenerReported(run.now);
  EXPECT_EQ(run.health.read(run.now).receiver, ReceiverState::notListening)
      << "a report is proof wherever the host is";
}

TEST(RunHealth, AFrozenRecordIsStalledAfterOneSecondAndFreshOnceRenewed) {
  SteadyRun run(true);
  run.runUntil(run.start + 2s);
  const Clock::time_point frozenAt = run.now;
  run.runUntil(frozenAt + 900ms, false);
  EXPECT_EQ(run.health.read(run.now).trackir, TrackIRState::fresh);
  run.runUntil(frozenAt + 1100ms, false);
  RunHealthReading reading = run.health.read(run.now);
  EXPECT_EQ(reading.trackir, TrackIRState::stalled);
  EXPECT_GT(reading.posesPerSecond, 0u) << "a frozen record is still sent";
  run.runUntil(run.now + 2 * kCycle);
  EXPECT_EQ(run.health.read(run.now).trackir, TrackIRState::fresh);
}

TEST(RunHealth, ARecordNeverRenewedIsStalledOneSecondAfterTheStart) {
  SteadyRun run(true);
  run.runUntil(run.start + 1100ms, false);
  EXPECT_EQ(run.health.read(run.now).trackir, TrackIRState::stalled);
}

TEST(RunHealth, AnEndedSenderGivesItsReason) {
  SteadyRun run(true);
  run.runUntil(run.start + 2s);
  run.health.senderEnded("No route to host");
  RunHealthReading reading = run.health.read(run.now);
  EXPECT_TRUE(reading.senderEnded);
  EXPECT_EQ(reading.senderError, "No route to host");
  EXPECT_EQ(reading.receiver, ReceiverState::unknown);
}

}  // namespace
}  // namespace posebridge
