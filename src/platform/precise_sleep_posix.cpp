#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/precise_sleep.h"

namespace posebridge::platform {

struct PreciseSleeper::State {
  int previousSlack = -1;
};

PreciseSleeper::PreciseSleeper() : state_(std::make_unique<State>()) {
  // The slack is a property of the calling thread: 1 ns makes the kernel wake
  // it when its timer expires instead of batching it with later timers.
  state_->previousSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

PreciseSleeper::~PreciseSleeper() {
  if (state_->previousSlack > 0)
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(state_->previousSlack), 0, 0, 0);
}

void PreciseSleeper::sleep(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return;
  timespec wanted{};
  wanted.tv_sec = static_cast<time_t>(duration.count() / 1'000'000'000);
  wanted.tv_nsec = static_cast<long>(duration.count() % 1'000'000'000);
  timespec left{};
  // A signal cuts a relative sleep short; the rest is slept again.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wanted, &left) == EINTR) wanted = left;
}

void PreciseSleeper::sleepUntil(std::chrono::steady_clock::time_point deadline) {
  // The steady clock is CLOCK_MONOTONIC, so its time serves as the deadline
  // as it is, and a signal does not move it.
  const std::chrono::nanoseconds since = deadline.time_since_epoch();
  if (since.count() <= 0) return;
  timespec wanted{};
  wanted.tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
  wanted.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wanted, nullptr) == EINTR) {
  }
}

}  // namespace posebridge::platform
