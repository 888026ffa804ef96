#pragma once

// The unbuffered hand-over between the poller and the sender: it holds no
// frame of its own, so each offer waits until the frame is taken. Either side
// can close it, which releases the other from its wait.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/pose.h"

namespace posebridge {

class PoseQueue {
 public:
  // Waits until the sender has taken `frame`. False when the queue is or gets
  // closed first; the frame is then not delivered.
  bool offer(const PoseFrame& frame);

  // Waits for the next offered frame. Empty once the queue is closed.
  std::optional<PoseFrame> take();

  // Releases every waiter now and every later call at once.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable offered_;
  std::condition_variable taken_;
  std::optional<PoseFrame> pending_;
  unsigned long long offers_ = 0;
  unsigned long long takes_ = 0;
  bool closed_ = false;
};

// The one-shot stop signal of a run: raised at most once, then stays raised.
// Tested without waiting.
class StopSignal {
 public:
  void raise() { raised_.store(true, std::memory_order_release); }
  bool raised() const { return raised_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> raised_{false};
};

}  // namespace posebridge
