#include "bridge/run_health.h"

#include <algorithm>
#include <limits>

namespace posebridge {
namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kRateMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kAnswering = -1;
constexpr std::int64_t kNotRunning = -2;

}  // namespace

RunHealth::RunHealth(bool toLoopback, Clock::time_point start)
    : toLoopback_(toLoopback),
      noListenerAt_(kNever),
      signatureChangedAt_(ticks(start)),
      windowEndedAt_(kNever),
      windowStart_(start),
      reconnect_(kAnswering) {}

void RunHealth::recordFetched(std::uint16_t frameSignature, Clock::time_point at) {
  if (!seenRecord_ || frameSignature != lastSignature_) {
    if (seenRecord_) ++framesInWindow_;
    seenRecord_ = true;
    lastSignature_ = frameSignature;
    signatureChangedAt_.store(ticks(at), std::memory_order_relaxed);
  }
  const Clock::duration length = at - windowStart_;
  if (length < kWindow) return;
  // A window ends at the first record after a whole second, so it can run a
  // cycle long, or much longer when the poller waited at a hand-over: the
  // counts are scaled to one second.
  const auto lengthNs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(length).count());
  auto perSecond = [&](std::uint64_t count) {
    return (count * 1'000'000'000u + lengthNs / 2) / lengthNs;
  };
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  windowRates_.store(
      packRates(perSecond(written - writtenAtWindowStart_), perSecond(framesInWindow_)),
      std::memory_order_relaxed);
  windowEndedAt_.store(ticks(at), std::memory_order_relaxed);
  windowStart_ = at;
  writtenAtWindowStart_ = written;
  framesInWindow_ = 0;
}

std::uint64_t RunHealth::packRates(std::uint64_t poses, std::uint64_t frames) {
  return std::min(poses, kRateMax) | std::min(frames, kRateMax) << 32;
}

void RunHealth::datagramWritten(const FetchedPose& pose) {
  // One writer: a plain load and store, no locked read-modify-write.
  const std::uint64_t written = written_.load(std::memory_order_relaxed) + 1;
  written_.store(written, std::memory_order_relaxed);
  lastPose_.publish(written, pose);
}

void RunHealth::noListenerReported(Clock::time_point at) {
  noListenerAt_.store(ticks(at), std::memory_order_relaxed);
}

void RunHealth::senderEnded(std::string reason) {
  std::lock_guard lock(endMutex_);
  senderError_ = std::move(reason);
}

void RunHealth::waitingForTrackIR(ReconnectReason reason) {
  reconnect_.store(reason.notRunning ? kNotRunning : reason.code, std::memory_order_relaxed);
}

void RunHealth::trackIRAnswers() {
  reconnect_.store(kAnswering, std::memory_order_relaxed);
}

RunHealthReading RunHealth::read(Clock::time_point now) const {
  const std::int64_t nowTicks = ticks(now);
  const std::int64_t window = Clock::duration(kWindow).count();
  auto within = [&](std::int64_t at, std::int64_t span) {
    return at != kNever && nowTicks - at < span;
  };

  RunHealthReading reading;
  {
    std::lock_guard lock(endMutex_);
    reading.senderError = senderError_;
    reading.senderEnded = senderError_.has_value();
  }
  // The poller closes a window about once a second. When none closed for
  // half a second more, the poller is stuck or gone, and nothing left.
  if (within(windowEndedAt_.load(std::memory_order_relaxed), window + window / 2)) {
    const std::uint64_t rates = windowRates_.load(std::memory_order_relaxed);
    reading.posesPerSecond = rates & kRateMax;
    reading.trackirFramesPerSecond = rates >> 32;
  }

  if (within(noListenerAt_.load(std::memory_order_relaxed), window))
    reading.receiver = ReceiverState::notListening;
  else if (toLoopback_ && !reading.senderEnded && reading.posesPerSecond > 0)
    reading.receiver = ReceiverState::listening;

  reading.lastPose = lastPose_.read();
  const std::int64_t changedAt = signatureChangedAt_.load(std::memory_order_relaxed);
  reading.frameAgeMs = std::max<std::int64_t>(
      0,
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(nowTicks - changedAt))
          .count());
  const std::int64_t reconnect = reconnect_.load(std::memory_order_relaxed);
  if (reconnect != kAnswering) {
    reading.reconnect = reconnect == kNotRunning
                            ? ReconnectReason{true, 0}
                            : ReconnectReason{false, static_cast<std::uint32_t>(reconnect)};
    reading.trackir = TrackIRState::reconnecting;
  } else if (reading.lastPose.sequence > 0 &&
             reading.lastPose.pose.status == kStatusMouseEmulation) {
    reading.trackir = TrackIRState::mouseEmulation;
  } else if (!within(changedAt, window)) {
    reading.trackir = TrackIRState::stalled;
  }
  return reading;
}

}  // namespace posebridge
