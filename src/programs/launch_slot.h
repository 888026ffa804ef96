#pragma once

// One launch of a program at a time. A press claims the program's slot; a
// press that finds it claimed is answered at once instead of queueing
// behind the first. A launch that outlasts its press stays in the slot,
// which is then busy until that launch has come to its end.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "programs/launch_command.h"

namespace posebridge {

class LaunchSlot {
 public:
  // Told of how a launch that outlasted its press ended, once that is seen.
  using LateEnd = std::function<void(const LaunchOutcome&)>;

  explicit LaunchSlot(LateEnd lateEnd = {});
  LaunchSlot(const LaunchSlot&) = delete;
  LaunchSlot& operator=(const LaunchSlot&) = delete;

  // A press's hold on the slot. It gives the slot back when it goes, unless
  // it left a launch there that has not ended.
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

    // Waits up to `patience` for `launch`. One that is still `starting` by
    // then is left with the slot.
    LaunchOutcome await(std::unique_ptr<LaunchInFlight> launch, std::chrono::milliseconds patience);

   private:
    friend class LaunchSlot;
    explicit Claim(LaunchSlot* slot) : slot_(slot) {}
    LaunchSlot* slot_;
  };

  // The slot for a new launch; nothing while another launch is in flight.
  std::optional<Claim> claim();

  // Whether a launch is in flight: a press's, or one that outlasted it.
  bool busy();

 private:
  // Lets go of a left launch that has ended since; gives how it ended.
  std::optional<LaunchOutcome> settle(std::unique_lock<std::mutex>& lock);
  void report(const std::optional<LaunchOutcome>& ended);

  std::mutex mutex_;
  bool claimed_ = false;
  std::unique_ptr<LaunchInFlight> left_;
  LateEnd lateEnd_;
};

}  // namespace posebridge
