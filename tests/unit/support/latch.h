#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace posebridge::test_support {

// std::latch's count_down and wait on a mutex and a condition variable.
// mingw-w64's libstdc++ 12 has no futex to wait on, and its own waiting for
// std::latch misses the wake-up: a thread can go on waiting after the count
// has reached zero, which hangs a test for good.
class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) reached_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  std::ptrdiff_t count_;
};

}  // namespace posebridge::test_support
