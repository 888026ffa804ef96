#include "bridge/pose_snapshot.h"

#include <bit>
#include <thread>

namespace posebridge {

// The writer makes the version odd before it touches a field, and even
// again after the last. The release fence keeps the field stores from
// moving above the odd version; the release store keeps them from moving
// below the even one. A reader that sees the same even version before and
// after its loads, with an acquire fence in between, saw no store of a
// publish that began or ended meanwhile.
void PoseSnapshot::publish(std::uint64_t sequence, const FetchedPose& pose) {
  const std::uint64_t version = version_.load(std::memory_order_relaxed);
  version_.store(version + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  sequence_.store(sequence, std::memory_order_relaxed);
  for (std::size_t i = 0; i < values_.size(); ++i)
    values_[i].store(std::bit_cast<std::uint64_t>(pose.frame.values[i]), std::memory_order_relaxed);
  record_.store(pose.frameSignature | static_cast<std::uint32_t>(pose.status) << 16,
                std::memory_order_relaxed);
  version_.store(version + 2, std::memory_order_release);
}

PoseSample PoseSnapshot::read() const {
  for (unsigned tries = 0;; ++tries) {
    // A publish takes a few nanoseconds; only a sender put off the CPU in
    // the middle of one keeps a reader here, and then the sender needs it.
    if (tries >= 64) std::this_thread::yield();
    const std::uint64_t before = version_.load(std::memory_order_acquire);
    if (before & 1) continue;
    PoseSample sample;
    sample.sequence = sequence_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < values_.size(); ++i)
      sample.pose.frame.values[i] =
          std::bit_cast<double>(values_[i].load(std::memory_order_relaxed));
    const std::uint32_t record = record_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (version_.load(std::memory_order_relaxed) != before) continue;
    sample.pose.frameSignature = static_cast<std::uint16_t>(record);
    sample.pose.status = static_cast<std::uint16_t>(record >> 16);
    return sample;
  }
}

}  // namespace posebridge
