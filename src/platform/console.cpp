#include "platform/console.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace posebridge::platform {
namespace {

// The thread that ends the process; no thread (the default id) until one
// claims it.
std::atomic<std::thread::id> gEndingOwner;

}  // namespace

bool claimEnding() {
  std::thread::id none;
  std::thread::id self = std::this_thread::get_id();
  return gEndingOwner.compare_exchange_strong(none, self) || none == self;
}

bool endingClaimedElsewhere() {
  std::thread::id owner = gEndingOwner.load();
  return owner != std::thread::id() && owner != std::this_thread::get_id();
}

void exitProcess(int status) {
  if (endingClaimedElsewhere()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  endProcessNow(status);
}

}  // namespace posebridge::platform
