#include "diagnosis/health_minutes.h"

#include <gtest/gtest.h>

#include <ctime>

namespace posebridge {
namespace {

using Clock = HealthMinutes::Clock;

// 2026/12/15 19:14:00 plus `seconds`, in local time.
Clock::time_point at(int seconds) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 19;
  t.tm_min = 14;
  t.tm_sec = seconds;
  t.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&t));
}

BridgeStatus running(std::uint64_t poses, std::uint64_t frames,
                     ReceiverState receiver = ReceiverState::listening,
                     TrackIRState trackir = TrackIRState::fresh) {
  BridgeStatus status;
  status.running = true;
  status.destination = "localhost:4242";
  status.health.posesPerSecond = poses;
  status.health.trackirFramesPerSecond = frames;
  status.health.receiver = receiver;
  status.health.trackir = trackir;
  return status;
}

TEST(HealthMinutes, EachMinuteSumsItsReadings) {
  HealthMinutes minutes;
  minutes.add(BridgeStatus{}, at(5));
  minutes.add(running(160, 118, ReceiverState::notListening), at(10));
  minutes.add(running(165, 121), at(15));
  minutes.add(running(164, 0, ReceiverState::listening, TrackIRState::stalled), at(20));
  minutes.add(BridgeStatus{}, at(65));  // the next minute: the bridge stopped

  std::vector<HealthMinute> kept = minutes.minutes();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(formatHealthMinute(kept[0]),
            "2026/12/15 19:14 running 3/4, poses/s 160-165 (mean 163), TrackIR frames/s 0-121 "
            "(mean 80), nothing listening 1, TrackIR stalled 1, sender ended 0");
  EXPECT_EQ(formatHealthMinute(kept[1]), "2026/12/15 19:15 not running");
}

TEST(HealthMinutes, TheLast30MinutesAreKept) {
  HealthMinutes minutes;
  for (int minute = 0; minute < 45; ++minute) minutes.add(running(165, 120), at(minute * 60 + 1));
  std::vector<HealthMinute> kept = minutes.minutes();
  ASSERT_EQ(kept.size(), HealthMinutes::kMinutes);
  EXPECT_EQ(kept.front().start, at(15 * 60));
  EXPECT_EQ(kept.back().start, at(44 * 60));
}

}  // namespace
}  // namespace posebridge
