#include "bridge/run_health.h"

#include <gtest/gtest.h>

#include <chrono>

namespace posebridge {
namespace {

using namespace std::chrono_literals;
using Clock = RunHealth::Clock;

constexpr auto kCycle = 6'060'606ns;

// A run on a clock of the test's own, cycling as the poller does: each
// record is fetched a cycle after the last hand-over, which comes at once
// and is the time the record goes in with.
struct SteadyRun {
  explicit SteadyRun(bool toLoopback) : health(toLoopback, start) {}

  // One cycle. `renew`: whether TrackIR renews its record, for every record
  // or, with a camera rate, on its own clock.
  void cycle(bool renew = true, bool write = true) {
    const Clock::time_point fetchedAt = now + kCycle + jitter * (++cycles % 4);
    if (renew) signature = cameraRate > 0 ? cameraFrame(fetchedAt) : signature + 1;
    health.recordFetched(signature, now);
    FetchedPose pose;
    pose.frameSignature = signature;
    pose.status = status;
    if (write) health.datagramWritten(pose);
    now = fetchedAt;
  }

  // Cycles until `until`.
  void runUntil(Clock::time_point until, bool renew = true, bool write = true) {
    while (now + kCycle <= until) cycle(renew, write);
  }

  // The camera's frames since the start, as the frame signature counts them.
  std::uint16_t cameraFrame(Clock::time_point at) const {
    return static_cast<std::uint16_t>((at - start) * cameraRate / 1s);
  }

  Clock::time_point start{10s};
  Clock::time_point now = start;
  std::uint16_t signature = 0;
  std::uint16_t status = 0;           // the record's status word
  int cameraRate = 0;                 // frames a second, or 0 for a new one every record
  std::chrono::nanoseconds jitter{};  // cycles run 0 to 3 times this late
  long cycles = 0;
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

// The same window counts the poses that left and the records that were new.
// Every reading over seconds is checked, so that no phase of the camera's
// frames against the poller's windows slips through.
TEST(RunHealth, CountsTheFramesTrackIRRenewedInTheSameWindow) {
  struct Case {
    const char* name;
    int cameraRate;  // 0: a new frame every record
    bool renew;
    std::chrono::nanoseconds jitter;
    std::uint64_t low, high, posesLow;
  };
  const Case cases[] = {
      {"TrackIR at 120 a second", 120, true, 0ns, 119, 121, 164},
      // Up to 7.3 ms a cycle, still less than a camera frame: none is missed.
      {"TrackIR at 120, a poller that runs late", 120, true, 400us, 119, 121, 145},
      {"TrackIR at 60 a second", 60, true, 0ns, 59, 61, 164},
      {"a new frame every record", 0, true, 0ns, 164, 165, 164},
      {"faster than the poller, which sees each record once", 500, true, 0ns, 164, 165, 164},
      {"frozen", 0, false, 0ns, 0, 0, 164},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyRun run(true);
    run.cameraRate = c.cameraRate;
    run.jitter = c.jitter;
    run.runUntil(run.start + 1100ms, c.renew);
    while (run.now < run.start + 5s) {
      run.cycle(c.renew);
      const RunHealthReading reading = run.health.read(run.now);
      ASSERT_GE(reading.trackirFramesPerSecond, c.low) << "at " << (run.now - run.start) / 1ms;
      ASSERT_LE(reading.trackirFramesPerSecond, c.high) << "at " << (run.now - run.start) / 1ms;
      ASSERT_GE(reading.posesPerSecond, c.posesLow);
    }
  }
}

TEST(RunHealth, AFrozenRecordCountsNoFramesFromTheNextWholeSecond) {
  SteadyRun run(true);
  run.cameraRate = 120;
  run.runUntil(run.start + 2s);
  EXPECT_GT(run.health.read(run.now).trackirFramesPerSecond, 100u);
  run.runUntil(run.now + 2100ms, false);
  RunHealthReading reading = run.health.read(run.now);
  EXPECT_EQ(reading.trackirFramesPerSecond, 0u);
  EXPECT_GE(reading.posesPerSecond, 164u) << "the frozen pose is still sent";
  run.runUntil(run.now + 1100ms);
  EXPECT_GT(run.health.read(run.now).trackirFramesPerSecond, 100u);
}

TEST(RunHealth, APollerThatStoppedCyclingCountsNothing) {
  SteadyRun run(true);
  run.runUntil(run.start + 2100ms);  // the last window closed about 100 ms ago
  EXPECT_GT(run.health.read(run.now + 1s).posesPerSecond, 0u);
  EXPECT_EQ(run.health.read(run.now + 2s).posesPerSecond, 0u);
  EXPECT_EQ(run.health.read(run.now + 2s).trackirFramesPerSecond, 0u);
  EXPECT_EQ(run.health.read(run.now + 2s).receiver, ReceiverState::unknown);
}

TEST(RunHealth, ALongWaitAtAHandOverIsScaledToOneSecond) {
  const Clock::time_point start{10s};
  RunHealth health(false, start);
  // 30 records, each new, went out in the first few hundred milliseconds;
  // then the sender held the poller up until three seconds had passed.
  for (int i = 0; i < 30; ++i) {
    health.recordFetched(static_cast<std::uint16_t>(i), start + i * 10ms);
    health.datagramWritten({});
  }
  health.recordFetched(30, start + 3s);
  const RunHealthReading reading = health.read(start + 3s);
  EXPECT_EQ(reading.posesPerSecond, 10u);
  EXPECT_EQ(reading.trackirFramesPerSecond, 10u);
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

TEST(RunHealth, TellsTrackIRsStateWorstFirst) {
  SteadyRun run(true);
  run.runUntil(run.start + 2s);
  EXPECT_EQ(run.health.read(run.now).trackir, TrackIRState::fresh);
  // Mouse emulation, renewed or frozen.
  run.status = kStatusMouseEmulation;
  run.runUntil(run.now + 100ms);
  EXPECT_EQ(run.health.read(run.now).trackir, TrackIRState::mouseEmulation);
  run.runUntil(run.now + 1500ms, false);
  EXPECT_EQ(run.health.read(run.now).trackir, TrackIRState::mouseEmulation);
  // Waiting for TrackIR outweighs what the last record said.
  run.health.waitingForTrackIR({false, 5});
  RunHealthReading reading = run.health.read(run.now + 3s);
  EXPECT_EQ(reading.trackir, TrackIRState::reconnecting);
  EXPECT_EQ(reading.reconnect, (ReconnectReason{false, 5}));
  run.health.waitingForTrackIR({true, 0});
  EXPECT_EQ(run.health.read(run.now).reconnect, (ReconnectReason{true, 0}));
  run.health.trackIRAnswers();
  run.status = 0;
  run.runUntil(run.now + 100ms);
  reading = run.health.read(run.now);
  EXPECT_EQ(reading.trackir, TrackIRState::fresh);
  EXPECT_FALSE(reading.reconnect);
  EXPECT_EQ(reading.lastPose.pose.status, 0);
}

TEST(RunHealth, FrameAgeCountsFromTheLastNewSignatureOnWhileTheRunWaits) {
  SteadyRun run(true);
  EXPECT_EQ(run.health.read(run.start + 250ms).frameAgeMs, 250) << "no record yet: since the start";
  run.runUntil(run.start + 1s);
  EXPECT_LE(run.health.read(run.now).frameAgeMs, 7);
  // Each record was fetched a cycle after the hand-over it counts from.
  const Clock::time_point lastNew = run.now - kCycle;
  run.runUntil(run.now + 700ms, false);
  const auto age = [&](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - lastNew).count();
  };
  EXPECT_EQ(run.health.read(run.now).frameAgeMs, age(run.now));
  // No record at all while the run waits for TrackIR: the age goes on.
  run.health.waitingForTrackIR({true, 0});
  EXPECT_EQ(run.health.read(run.now + 5s).frameAgeMs, age(run.now + 5s));
}

TEST(RunHealth, KeepsTheLastPoseThatLeftAndHowManyDid) {
  RunHealth health;
  EXPECT_EQ(health.read().lastPose.sequence, 0u);
  FetchedPose pose;
  pose.frame.values = {1, 2, 3, 4, 5, 6};
  pose.frameSignature = 77;
  pose.status = 1;
  health.datagramWritten({});
  health.datagramWritten(pose);
  const PoseSample sample = health.read().lastPose;
  EXPECT_EQ(sample.sequence, 2u);
  EXPECT_EQ(sample.pose.frame.values, pose.frame.values);
  EXPECT_EQ(sample.pose.frameSignature, 77);
  EXPECT_EQ(sample.pose.status, 1);
}

}  // namespace
}  // namespace posebridge
