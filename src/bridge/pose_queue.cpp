#include "bridge/pose_queue.h"

namespace posebridge {

bool PoseQueue::offer(const PoseFrame& frame) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  pending_ = frame;
  const unsigned long long ticket = ++offers_;
  lock.unlock();
  // Woken outside the lock, so the sender does not wake straight into it.
  offered_.notify_one();
  lock.lock();
  taken_.wait(lock, [&] { return takes_ >= ticket || closed_; });
  if (takes_ >= ticket) return true;
  pending_.reset();
  return false;
}

std::optional<PoseFrame> PoseQueue::take() {
  std::unique_lock lock(mutex_);
  offered_.wait(lock, [&] { return pending_.has_value() || closed_; });
  if (closed_ || !pending_) return std::nullopt;
  PoseFrame frame = *pending_;
  pending_.reset();
  ++takes_;
  lock.unlock();
  taken_.notify_one();
  return frame;
}

void PoseQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  offered_.notify_all();
  taken_.notify_all();
}

}  // namespace posebridge
