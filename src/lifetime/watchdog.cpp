#include "lifetime/watchdog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "base/log.h"
#include "platform/console.h"

namespace posebridge {

KeepAliveRule::KeepAliveRule(Clock::duration period, Clock::duration poll, Clock::time_point start)
    : period_(period), poll_(poll), lastPing_(start), releasedAt_(start), nextPoll_(start) {}

void KeepAliveRule::ping(Clock::time_point at) {
  lastPing_ = std::max(lastPing_, at);
}

KeepAliveRule::Clock::time_point KeepAliveRule::quietEnd() const {
  return std::max(lastPing_, releasedAt_) + period_;
}

KeepAliveRule::Clock::time_point KeepAliveRule::due() const {
  return holding_ ? nextPoll_ : quietEnd();
}

KeepAliveRule::Step KeepAliveRule::check(Clock::time_point now, bool held) {
  if (holding_) {
    if (!held) {
      // The run stopped within the last poll: its 30 seconds count from
      // when it was seen to, never from a moment before the stop.
      holding_ = false;
      releasedAt_ = now;
      announced_ = false;
      return {};
    }
    if (now < lastPing_ + period_) {
      // A page pings again: it watches the program, and a new silence is
      // said anew.
      holding_ = false;
      announced_ = false;
      return {};
    }
    nextPoll_ = now + poll_;
    return {};
  }
  if (now < quietEnd()) return {};  // a ping came meanwhile
  if (!held) return {.end = true};
  holding_ = true;
  nextPoll_ = now + poll_;
  const bool first = !announced_;
  announced_ = true;
  return {.announce = first};
}

namespace {

constexpr const char* kKeepAlivePath = "/keep-alive";

struct Watchdog {
  std::mutex mutex;
  KeepAliveRule rule;
  HoldQuery holds;

  void ping() {
    std::lock_guard lock(mutex);
    rule.ping(KeepAliveRule::Clock::now());
  }

  // Returns when the program is to end.
  void watch() {
    using Clock = KeepAliveRule::Clock;
    for (;;) {
      Clock::time_point due;
      {
        std::lock_guard lock(mutex);
        due = rule.due();
      }
      std::this_thread::sleep_until(due);
      {
        std::lock_guard lock(mutex);
        if (Clock::now() < rule.due()) continue;  // moved on by a ping
      }
      // Asked outside the lock: it may read the configuration, and a ping
      // must never wait for a disk.
      const bool held = holds && holds();
      KeepAliveRule::Step step;
      {
        std::lock_guard lock(mutex);
        step = rule.check(Clock::now(), held);
      }
      if (step.announce) consoleLine(kHeldLine);
      if (step.end) return;
    }
  }
};

// Set once by SetupKeepAlive; lives to the end of the process, like the
// threads that use it.
std::atomic<Watchdog*> gWatchdog{nullptr};

}  // namespace

void SetupKeepAlive(Router& router, HoldQuery holds) {
  auto* watchdog = new Watchdog{
      {},
      KeepAliveRule(std::chrono::seconds(30), std::chrono::seconds(1), KeepAliveRule::Clock::now()),
      std::move(holds)};
  std::thread([watchdog] {
    watchdog->watch();
    // A fatal ending that holds its window has the last word: its line stays
    // the last one, and the player's Enter ends the process.
    if (platform::claimEnding()) consoleLine("No keep-alive signal received, exiting...");
    platform::exitProcess(0);
  }).detach();
  gWatchdog.store(watchdog);
  router.handle(kKeepAlivePath, [watchdog](ResponseWriter&, const Request&) { watchdog->ping(); });
}

void restartKeepAlive() {
  if (Watchdog* watchdog = gWatchdog.load()) watchdog->ping();
}

void countRefusedPing(const Request& request) {
  // The page's ping only needs to arrive: the 503 it gets from a full
  // server tells the page nothing, but the program must not end under it.
  Watchdog* watchdog = gWatchdog.load();
  if (watchdog && request.path == kKeepAlivePath) watchdog->ping();
}

}  // namespace posebridge
