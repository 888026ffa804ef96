#include "lifetime/watchdog.h"

#include <thread>

#include "base/log.h"
#include "platform/console.h"

namespace posebridge {

RestartableTimer::RestartableTimer(std::chrono::steady_clock::duration period)
    : period_(period), deadline_(std::chrono::steady_clock::now() + period) {}

void RestartableTimer::restart() {
  {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + period_;
  }
  changed_.notify_all();
}

void RestartableTimer::waitForExpiry() {
  std::unique_lock lock(mutex_);
  // A restart moves the deadline; wait_until then wakes and waits again.
  while (std::chrono::steady_clock::now() < deadline_) changed_.wait_until(lock, deadline_);
}

void SetupKeepAlive(Router& router) {
  // Lives to the end of the process, like the threads that use it.
  static RestartableTimer* timer = new RestartableTimer(std::chrono::seconds(30));
  std::thread([] {
    timer->waitForExpiry();
    consoleLine("No keep-alive signal received, exiting...");
    platform::exitProcess(0);
  }).detach();
  router.handle("/keep-alive", [](ResponseWriter&, const Request&) { timer->restart(); });
}

}  // namespace posebridge
