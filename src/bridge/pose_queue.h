#pragma once

// The unbuffered hand-over between the poller and the sender: it holds no
// frame of its own. An offer meets a take: when the sender already waits, the
// frame is handed straight to it and the poller goes on at once; otherwise
// the poller waits until the sender comes to take it. Either side can close
// the queue, which releases the other from its wait. One poller and one
// sender per queue.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/pose.h"

namespace posebridge {

class PoseQueue {
 public:
  // Returns once the sender has the frame. False when the queue is or gets
  // closed first; the frame is then not delivered. `handedAt`, when given,
  // receives the time the sender had the frame, taken before the sender is
  // woken: the poller counts its sleep from there, not from whenever the
  // woken sender lets it run again.
  bool offer(const FetchedPose& frame, std::chrono::steady_clock::time_point* handedAt = nullptr);

  // Waits for the next frame. Empty once the queue is closed and no frame was
  // handed over before that.
  std::optional<FetchedPose> take();

  // Releases every waiter now and every later call at once.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable handed_;           // the sender waits on it
  std::condition_variable taken_;            // the poller waits on it
  std::optional<FetchedPose> handedFrame_;   // given to the waiting sender
  std::optional<FetchedPose> offeredFrame_;  // waiting for the sender to come
  bool senderWaiting_ = false;
  bool closed_ = false;
};

// The one-shot stop signal of a run: raised at most once, then stays raised.
// Tested without waiting on the pose path; the run's waits for TrackIR wait
// on it, so that a stop cuts them short.
class StopSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_.store(true, std::memory_order_release);
    }
    raisedNow_.notify_all();
  }
  bool raised() const { return raised_.load(std::memory_order_acquire); }

  // Waits up to `time`, less once the signal is raised; gives whether it is.
  bool waitFor(std::chrono::nanoseconds time) const {
    std::unique_lock lock(mutex_);
    return raisedNow_.wait_for(lock, time, [&] { return raised_.load(std::memory_order_relaxed); });
  }

 private:
  std::atomic<bool> raised_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable raisedNow_;
};

}  // namespace posebridge
