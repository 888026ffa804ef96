#pragma once

// The newest pose that left, for readers on other threads: the sender
// publishes each frame after its datagram was written, and the pose route
// reads whichever is newest. A sequence lock: the sender never waits, takes
// no lock and makes no system call; a reader that met a publish under way
// reads again.

#include <array>
#include <atomic>
#include <cstdint>

#include "bridge/pose.h"

namespace posebridge {

// One published frame, whole.
struct PoseSample {
  std::uint64_t sequence = 0;  // datagrams written in the run, this one's included; 0: none yet
  FetchedPose pose;
};

// Every field is an atomic of its own, read and written relaxed, so that a
// torn read is a retry rather than a data race, and the thread sanitizer
// can check the whole of it. The version's fences give the order.
class PoseSnapshot {
 public:
  // One writer only: the run's sender.
  void publish(std::uint64_t sequence, const FetchedPose& pose);

  // Any number of readers, at any time. Sequence 0 before the first publish.
  PoseSample read() const;

 private:
  // Odd while a publish is under way; two more for each publish.
  std::atomic<std::uint64_t> version_{0};
  std::atomic<std::uint64_t> sequence_{0};
  std::array<std::atomic<std::uint64_t>, 6> values_{};  // the doubles' bit patterns
  std::atomic<std::uint32_t> record_{0};                // frame signature, and status word << 16
};

}  // namespace posebridge
