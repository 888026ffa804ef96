#include "bridge/pose_queue.h"

namespace posebridge {

bool PoseQueue::offer(const FetchedPose& frame, std::chrono::steady_clock::time_point* handedAt) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  if (senderWaiting_ && !handedFrame_) {
    // The sender is committed to taking: the hand-over happens now, and the
    // poller's cycle does not wait for the sender to wake up.
    handedFrame_ = frame;
    senderWaiting_ = false;
    lock.unlock();
    if (handedAt != nullptr) *handedAt = std::chrono::steady_clock::now();
    handed_.notify_one();
    return true;
  }
  offeredFrame_ = frame;
  taken_.wait(lock, [&] { return !offeredFrame_ || closed_; });
  if (!offeredFrame_) {
    lock.unlock();
    if (handedAt != nullptr) *handedAt = std::chrono::steady_clock::now();
    return true;
  }
  offeredFrame_.reset();
  return false;
}

std::optional<FetchedPose> PoseQueue::take() {
  std::unique_lock lock(mutex_);
  if (offeredFrame_ && !closed_) {
    FetchedPose frame = *offeredFrame_;
    offeredFrame_.reset();
    lock.unlock();
    taken_.notify_one();
    return frame;
  }
  if (closed_) return std::nullopt;
  senderWaiting_ = true;
  handed_.wait(lock, [&] { return handedFrame_.has_value() || closed_; });
  senderWaiting_ = false;
  if (!handedFrame_) return std::nullopt;
  FetchedPose frame = *handedFrame_;
  handedFrame_.reset();
  return frame;
}

void PoseQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  handed_.notify_all();
  taken_.notify_all();
}

}  // namespace posebridge
