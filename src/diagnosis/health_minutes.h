#pragma once

// The bridge's health over the last half hour, one small record a minute,
// for the report: what the health line said while nobody was looking. A
// thread of its own reads the bridge's health every few seconds, as the
// page does, never on the pose path.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.h"

namespace posebridge {

// One minute's readings, summed up.
struct HealthMinute {
  std::chrono::system_clock::time_point start;  // the minute's first second
  unsigned readings = 0;
  unsigned running = 0;  // of them, while a run was up; the rest below count only those
  std::uint64_t posesMin = 0, posesMax = 0, posesSum = 0;
  std::uint64_t framesMin = 0, framesMax = 0, framesSum = 0;
  unsigned notListening = 0;  // the system said that nothing listens
  unsigned stalled = 0;       // TrackIR renewed no frame
  unsigned senderEnded = 0;
};

class HealthMinutes {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr std::size_t kMinutes = 30;

  // Counts `status` into the minute of `at`; a new minute starts a record
  // and the oldest past 30 goes.
  void add(const BridgeStatus& status, Clock::time_point at = Clock::now());

  // Oldest first; the minute under way last.
  std::vector<HealthMinute> minutes() const;

 private:
  mutable std::mutex mutex_;
  std::deque<HealthMinute> minutes_;
};

// The process's own, filled by startHealthMinutes's thread.
HealthMinutes& healthMinutes();

// How often the thread reads the bridge's health.
inline constexpr std::chrono::seconds kHealthReadingPeriod{5};

// Starts the thread that reads the bridge's health into healthMinutes()
// every kHealthReadingPeriod for the life of the process. Once.
void startHealthMinutes();

// One line for the report: "2026/12/15 19:14 not running", or the run's
// share of the readings and its figures: "2026/12/15 19:14 running 12/12,
// poses/s 160-165 (mean 163), TrackIR frames/s 118-121 (mean 120), nothing
// listening 2, TrackIR stalled 0, sender ended 0".
std::string formatHealthMinute(const HealthMinute& minute);

}  // namespace posebridge
