#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "server/router.h"

namespace posebridge {

// A one-shot timer that other threads can restart. `waitForExpiry` returns
// once the deadline passes without a restart.
class RestartableTimer {
 public:
  explicit RestartableTimer(std::chrono::steady_clock::duration period);

  void restart();
  void waitForExpiry();

 private:
  const std::chrono::steady_clock::duration period_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point deadline_;
};

// Arms the 30-second keep-alive watchdog, starts its thread and registers
// "/keep-alive", which restarts it whatever the method.
void SetupKeepAlive(Router& router);

// For the server's refused requests (ServerOptions::refusedRequest): a
// keep-alive request that finds the server at its connection cap restarts
// the watchdog all the same, whatever the method, as the route does. Does
// nothing before SetupKeepAlive.
void countRefusedPing(const Request& request);

}  // namespace posebridge
