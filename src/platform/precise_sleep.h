#pragma once

// Short sleeps that last what they are asked to: a few milliseconds, many
// times a second, without spinning. The system's default granularity would
// stretch each one (15.6 ms ticks on Windows, 50 us of timer slack on Linux).

#include <chrono>
#include <memory>

namespace posebridge::platform {

// One per thread that sleeps: set up on the thread that uses it, and used
// only there (on Linux it changes that thread's timer slack).
class PreciseSleeper {
 public:
  PreciseSleeper();
  ~PreciseSleeper();
  PreciseSleeper(const PreciseSleeper&) = delete;
  PreciseSleeper& operator=(const PreciseSleeper&) = delete;

  // Sleeps at least `duration`, measured from the call.
  void sleep(std::chrono::nanoseconds duration);

  // Sleeps until `deadline` has passed; returns at once if it already has.
  // Time the caller spends preempted before the call does not stretch it.
  void sleepUntil(std::chrono::steady_clock::time_point deadline);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace posebridge::platform
