#include "lifetime/watchdog.h"

#include <atomic>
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

namespace {

constexpr const char* kKeepAlivePath = "/keep-alive";

// Set once by SetupKeepAlive; lives to the end of the process, like the
// threads that use it.
std::atomic<RestartableTimer*> gTimer{nullptr};

}  // namespace

void SetupKeepAlive(Router& router) {
  RestartableTimer* timer = new RestartableTimer(std::chrono::seconds(30));
  std::thread([timer] {
    timer->waitForExpiry();
    // A fatal ending that holds its window has the last word: its line stays
    // the last one, and the player's Enter ends the process.
    if (platform::claimEnding()) consoleLine("No keep-alive signal received, exiting...");
    platform::exitProcess(0);
  }).detach();
  gTimer.store(timer);
  router.handle(kKeepAlivePath, [timer](ResponseWriter&, const Request&) { timer->restart(); });
}

void countRefusedPing(const Request& request) {
  // The page's ping only needs to arrive: the 503 it gets from a full
  // server tells the page nothing, but the program must not end under it.
  RestartableTimer* timer = gTimer.load();
  if (timer && request.path == kKeepAlivePath) timer->restart();
}

}  // namespace posebridge
