#include "diagnosis/health_minutes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/local_time.h"

namespace posebridge {

void HealthMinutes::add(const BridgeStatus& status, Clock::time_point at) {
  const auto minute = std::chrono::floor<std::chrono::minutes>(at);
  std::lock_guard lock(mutex_);
  if (minutes_.empty() || minutes_.back().start != minute) {
    minutes_.push_back({});
    minutes_.back().start = minute;
    while (minutes_.size() > kMinutes) minutes_.pop_front();
  }
  HealthMinute& record = minutes_.back();
  ++record.readings;
  if (!status.running) return;
  const RunHealthReading& health = status.health;
  const bool first = record.running++ == 0;
  record.posesMin =
      first ? health.posesPerSecond : std::min(record.posesMin, health.posesPerSecond);
  record.posesMax = std::max(record.posesMax, health.posesPerSecond);
  record.posesSum += health.posesPerSecond;
  record.framesMin = first ? health.trackirFramesPerSecond
                           : std::min(record.framesMin, health.trackirFramesPerSecond);
  record.framesMax = std::max(record.framesMax, health.trackirFramesPerSecond);
  record.framesSum += health.trackirFramesPerSecond;
  if (health.receiver == ReceiverState::notListening) ++record.notListening;
  if (health.trackir == TrackIRState::stalled) ++record.stalled;
  if (health.senderEnded) ++record.senderEnded;
}

std::vector<HealthMinute> HealthMinutes::minutes() const {
  std::lock_guard lock(mutex_);
  return {minutes_.begin(), minutes_.end()};
}

HealthMinutes& healthMinutes() {
  static auto* minutes = new HealthMinutes;  // its thread runs until the process ends
  return *minutes;
}

void startHealthMinutes() {
  // Lives as long as the process, as the watchdog does; it holds nothing
  // that an ending must release.
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(kHealthReadingPeriod);
      healthMinutes().add(bridgeStatus());
    }
  }).detach();
}

std::string formatHealthMinute(const HealthMinute& minute) {
  const std::tm t = platform::localTime(HealthMinutes::Clock::to_time_t(minute.start));
  char line[256];
  int length = std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d ", t.tm_year + 1900,
                             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
  std::string text(line, static_cast<std::size_t>(std::max(length, 0)));
  if (minute.running == 0) return text + "not running";
  const auto mean = [&](std::uint64_t sum) { return (sum + minute.running / 2) / minute.running; };
  std::snprintf(line, sizeof line,
                "running %u/%u, poses/s %llu-%llu (mean %llu), TrackIR frames/s %llu-%llu "
                "(mean %llu), nothing listening %u, TrackIR stalled %u, sender ended %u",
                minute.running, minute.readings, static_cast<unsigned long long>(minute.posesMin),
                static_cast<unsigned long long>(minute.posesMax),
                static_cast<unsigned long long>(mean(minute.posesSum)),
                static_cast<unsigned long long>(minute.framesMin),
                static_cast<unsigned long long>(minute.framesMax),
                static_cast<unsigned long long>(mean(minute.framesSum)), minute.notListening,
                minute.stalled, minute.senderEnded);
  return text + line;
}

}  // namespace posebridge
