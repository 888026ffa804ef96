#pragma once

// Whether TrackIR's process still runs while the bridge runs. The process
// list takes a process start of its own on Windows (tasklist), far too slow
// for the pose path, so a thread of the run reads it, every 2 s at most,
// and the poller only looks at what it last found: one relaxed load per
// cycle.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/pose_queue.h"
#include "bridge/run_health.h"

namespace posebridge {

class TrackIRWatch {
 public:
  static constexpr std::chrono::seconds kPeriod{2};

  // What the last reading found, as one word that changes whenever TrackIR
  // went or came, or ran as another process: a TrackIR closed and opened
  // again between two readings is no longer the one this client registered
  // with.
  using Word = std::uint64_t;
  Word word() const { return word_.load(std::memory_order_relaxed); }
  static bool gone(Word word) { return (word & 1) != 0; }

  // The watcher, after each reading of the process list: the process ids of
  // TrackIR5.exe in it, none when it is not there. The first reading is the
  // one the run started with.
  void observe(std::vector<long> processIds);

 private:
  std::atomic<Word> word_{0};  // count of changes << 1 | gone
  std::vector<long> last_;     // the watcher's own
  bool observed_ = false;
};

// The process ids on the lines of a tasklist-shaped list that hold
// "TrackIR5.exe", as the start's check finds it: each the first number after
// the name, 0 when the line has none. Sorted.
std::vector<long> trackIRProcessIds(std::string_view list);

// The watcher thread of a run, until `stop` is raised: reads the process
// list once as the run starts, then every kPeriod while `health` says that
// TrackIR renews no record or that the run waits for it. A TrackIR whose
// record is renewed runs, and a list read then would cost a tasklist run
// every 2 s of a game for nothing. A list that can't be had tells nothing
// and is passed over.
void watchTrackIR(TrackIRWatch& watch, const StopSignal& stop, const RunHealth& health);

}  // namespace posebridge
