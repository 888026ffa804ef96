#include "bridge/pose_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace posebridge {
namespace {

// Every field of publish number `n` is made from n, each differently, so
// that a reading mixing two publishes can't pass for one.
FetchedPose poseNumber(std::uint64_t n) {
  FetchedPose pose;
  const double base = static_cast<double>(n);
  pose.frame.values = {base, -base, base * 0.5, base + 0.25, 1.0 / (base + 1.0), -(base * 3.0)};
  pose.frameSignature = static_cast<std::uint16_t>(n * 7);
  pose.status = static_cast<std::uint16_t>(n >> 16 ^ 0x5a5a);
  return pose;
}

bool isPublishNumber(const PoseSample& sample, std::uint64_t n) {
  const FetchedPose expected = poseNumber(n);
  for (std::size_t i = 0; i < 6; ++i)
    if (std::bit_cast<std::uint64_t>(sample.pose.frame.values[i]) !=
        std::bit_cast<std::uint64_t>(expected.frame.values[i]))
      return false;
  return sample.sequence == n && sample.pose.frameSignature == expected.frameSignature &&
         sample.pose.status == expected.status;
}

TEST(PoseSnapshot, ReadsNothingBeforeTheFirstPublishAndTheLastOneAfter) {
  PoseSnapshot snapshot;
  EXPECT_EQ(snapshot.read().sequence, 0u);
  for (std::uint64_t n = 1; n <= 3; ++n) {
    snapshot.publish(n, poseNumber(n));
    EXPECT_TRUE(isPublishNumber(snapshot.read(), n));
  }
  // Bit patterns pass unchanged, a NaN's payload and a negative zero too.
  FetchedPose odd;
  odd.frame.values = {-0.0, std::nan("0x12345"), -INFINITY, 5e-324, 1e300, 0.1};
  snapshot.publish(4, odd);
  const PoseSample sample = snapshot.read();
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sample.pose.frame.values[i]),
              std::bit_cast<std::uint64_t>(odd.frame.values[i]))
        << i;
}

// The sender publishes as fast as it can while readers read as fast as they
// can: every reading is one whole publish, and the readings never go back.
// Runs in the thread sanitizer's build too, where every field being an
// atomic lets it judge the rest.
TEST(PoseSnapshot, AReaderRacingTheWriterNeverSeesATornFrame) {
  // The writer goes on until the readers have read this often meanwhile, so
  // that they race it however the machine schedules the threads.
  constexpr std::uint64_t kPublishes = 200'000;
  constexpr std::uint64_t kRacingReads = 100'000;
  PoseSnapshot snapshot;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> racingReads{0};
  std::atomic<std::uint64_t> torn{0};
  std::atomic<std::uint64_t> backwards{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      std::uint64_t last = 0;
      while (!done.load(std::memory_order_acquire)) {
        const PoseSample sample = snapshot.read();
        if (sample.sequence == 0) continue;
        racingReads.fetch_add(1, std::memory_order_relaxed);
        if (!isPublishNumber(sample, sample.sequence)) torn.fetch_add(1);
        if (sample.sequence < last) backwards.fetch_add(1);
        last = sample.sequence;
      }
    });
  }
  std::uint64_t n = 0;
  while (n < kPublishes || racingReads.load(std::memory_order_relaxed) < kRacingReads) {
    ++n;
    snapshot.publish(n, poseNumber(n));
  }
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(backwards.load(), 0u);
  EXPECT_TRUE(isPublishNumber(snapshot.read(), n));
}

}  // namespace
}  // namespace posebridge
