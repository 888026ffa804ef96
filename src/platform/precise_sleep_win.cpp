#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include "platform/precise_sleep.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace posebridge::platform {

struct PreciseSleeper::State {
  HANDLE timer = nullptr;
  bool raisedPeriod = false;  // timeBeginPeriod(1) is in force for us
};

PreciseSleeper::PreciseSleeper() : state_(std::make_unique<State>()) {
  // Windows 10 1803 and later: a timer that is not bound to the system tick.
  state_->timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
  if (state_->timer == nullptr) {
    // Older systems: make the tick 1 ms for as long as we sleep this way.
    state_->raisedPeriod = timeBeginPeriod(1) == TIMERR_NOERROR;
    state_->timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
}

PreciseSleeper::~PreciseSleeper() {
  if (state_->timer != nullptr) CloseHandle(state_->timer);
  if (state_->raisedPeriod) timeEndPeriod(1);
}

void PreciseSleeper::sleep(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return;
  // Due times count 100 ns units; a negative one is relative to now.
  LONGLONG units = (duration.count() + 99) / 100;
  LARGE_INTEGER due;
  due.QuadPart = -units;
  if (state_->timer != nullptr &&
      SetWaitableTimer(state_->timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(state_->timer, INFINITE);
    return;
  }
  Sleep(static_cast<DWORD>((duration.count() + 999'999) / 1'000'000));
}

void PreciseSleeper::sleepUntil(std::chrono::steady_clock::time_point deadline) {
  // Absolute due times follow the wall clock, which may be set; the rest of
  // the wait on the steady clock is not.
  sleep(deadline - std::chrono::steady_clock::now());
}

}  // namespace posebridge::platform
