#pragma once

// What a bridge run knows of its own health: how many datagrams leave each
// second, whether the system says that nothing listens at the destination,
// whether TrackIR still renews its record and how often, what its status
// word says, whether the run waits for TrackIR to answer again and why,
// the last pose that left, and whether the sender has ended and why. The
// poller and the sender keep it as they go; the health and pose routes read
// it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/pose_snapshot.h"

namespace posebridge {

enum class ReceiverState { listening, notListening, unknown };
// Worst first: a run that waits for TrackIR sends nothing; in mouse
// emulation TrackIR sends no head pose, renewed or not.
enum class TrackIRState { reconnecting, mouseEmulation, stalled, fresh };

// Why a run waits for TrackIR instead of sending.
struct ReconnectReason {
  bool notRunning = false;  // TrackIR5.exe is missing from the process list
  std::uint32_t code = 0;   // else the non-zero code that TrackIR answered

  bool operator==(const ReconnectReason&) const = default;
};

// One reading of a run's health, as of one moment.
struct RunHealthReading {
  std::uint64_t posesPerSecond = 0;
  // How many of those poses were new: the times the record's frame
  // signature changed in the same second.
  std::uint64_t trackirFramesPerSecond = 0;
  ReceiverState receiver = ReceiverState::unknown;
  TrackIRState trackir = TrackIRState::fresh;
  bool senderEnded = false;
  std::optional<std::string> senderError;  // the system's reason, once ended
  // Since the record's frame signature last changed, or since the run began
  // when no record has come yet.
  std::int64_t frameAgeMs = 0;
  std::optional<ReconnectReason> reconnect;  // while the run waits for TrackIR
  // The last datagram that left and its record's signature and status word;
  // sequence 0 while none has.
  PoseSample lastPose;
};

// The pose path pays for this with a few relaxed atomic stores per frame,
// each written by one thread only: no lock, no allocation, no clock read of
// its own. Time comes from the poller, which already knows when it last
// handed a frame over; the sender's counter is summed up by the poller once
// a second, and the sender publishes each pose that left in a sequence
// lock.
class RunHealth {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a report or a frozen record counts, and the length of the
  // window that posesPerSecond and trackirFramesPerSecond count.
  static constexpr std::chrono::seconds kWindow{1};

  // `toLoopback`: whether the destination is this machine, where a missing
  // "nobody listens" report proves that something does.
  explicit RunHealth(bool toLoopback = false, Clock::time_point start = Clock::now());

  // The poller, once per record fetched: the record's frame signature and
  // the time of the poller's last hand-over.
  void recordFetched(std::uint16_t frameSignature, Clock::time_point at);

  // The sender, once per datagram that left, with what it carried.
  void datagramWritten(const FetchedPose& pose);
  // The sender, when the system said that nothing listens at the
  // destination. Rare enough to read the clock itself.
  void noListenerReported(Clock::time_point at = Clock::now());
  // The sender, once, as it ends after a failed write.
  void senderEnded(std::string reason);

  // The poller, when it stops sending to wait for TrackIR, and when the
  // reason changes meanwhile.
  void waitingForTrackIR(ReconnectReason reason);
  // The poller, once TrackIR answers again and poses flow.
  void trackIRAnswers();

  RunHealthReading read(Clock::time_point now = Clock::now()) const;

 private:
  static std::int64_t ticks(Clock::time_point at) { return at.time_since_epoch().count(); }

  // A whole window's two rates in one word, so that a reading never pairs
  // the poses of one window with the frames of another.
  static std::uint64_t packRates(std::uint64_t poses, std::uint64_t frames);

  // The sender's figures and the poller's sit on cache lines of their own,
  // so that neither thread's stores take the other's line away every frame.
  static constexpr std::size_t kCacheLine = 64;

  const bool toLoopback_;

  // The sender's. Only it writes them.
  alignas(kCacheLine) std::atomic<std::uint64_t> written_{0};
  std::atomic<std::int64_t> noListenerAt_;
  PoseSnapshot lastPose_;

  // The poller's. Only it writes the atomics; the plain members are its own.
  alignas(kCacheLine) std::atomic<std::int64_t> signatureChangedAt_;
  std::atomic<std::int64_t> windowEndedAt_;    // end of the last whole window
  std::atomic<std::uint64_t> windowRates_{0};  // datagrams and frames a second in it
  std::uint16_t lastSignature_ = 0;
  bool seenRecord_ = false;
  Clock::time_point windowStart_;
  std::uint64_t writtenAtWindowStart_ = 0;
  std::uint64_t framesInWindow_ = 0;  // signature changes since windowStart_
  // kAnswering, kNotRunning or TrackIR's code. Written only as the run
  // stops and starts sending again, never per frame.
  std::atomic<std::int64_t> reconnect_;

  // Taken as the sender ends and by readings, never per frame.
  alignas(kCacheLine) mutable std::mutex endMutex_;
  std::optional<std::string> senderError_;  // set once the sender has ended
};

}  // namespace posebridge
