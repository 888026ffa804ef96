#include "programs/launch_slot.h"

namespace posebridge {

LaunchSlot::LaunchSlot(LateEnd lateEnd) : lateEnd_(std::move(lateEnd)) {}

LaunchSlot::Claim::Claim(Claim&& other) noexcept : slot_(other.slot_) {
  other.slot_ = nullptr;
}

LaunchSlot::Claim::~Claim() {
  if (slot_ == nullptr) return;
  std::lock_guard<std::mutex> lock(slot_->mutex_);
  slot_->claimed_ = false;
}

LaunchOutcome LaunchSlot::Claim::await(std::unique_ptr<LaunchInFlight> launch,
                                       std::chrono::milliseconds patience) {
  LaunchOutcome outcome = launch->wait(patience);
  if (outcome.state == LaunchState::starting) {
    std::lock_guard<std::mutex> lock(slot_->mutex_);
    slot_->left_ = std::move(launch);
  }
  return outcome;
}

std::optional<LaunchSlot::Claim> LaunchSlot::claim() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<LaunchOutcome> ended = settle(lock);
  std::optional<Claim> claim;
  if (!claimed_ && !left_) {
    claimed_ = true;
    claim.emplace(Claim(this));
  }
  lock.unlock();
  report(ended);
  return claim;
}

bool LaunchSlot::busy() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<LaunchOutcome> ended = settle(lock);
  bool busy = claimed_ || left_;
  lock.unlock();
  report(ended);
  return busy;
}

// Nothing waits for a left launch: whoever asks about the slot next looks
// whether it has ended, without waiting. So no thread outlives a press, and
// the slot is free again as soon as anyone can tell.
std::optional<LaunchOutcome> LaunchSlot::settle(std::unique_lock<std::mutex>&) {
  if (!left_) return std::nullopt;
  LaunchOutcome outcome = left_->wait(std::chrono::milliseconds(0));
  if (outcome.state == LaunchState::starting) return std::nullopt;
  left_.reset();
  return outcome;
}

void LaunchSlot::report(const std::optional<LaunchOutcome>& ended) {
  if (ended && lateEnd_) lateEnd_(*ended);
}

}  // namespace posebridge
