#pragma once

#include <chrono>
#include <functional>

#include "server/router.h"

namespace posebridge {

// When the keep-alive watchdog ends the program: `period` after the last
// ping, unless something holds the program up then. While it is held the
// watchdog looks again every `poll`; once the hold has gone, the program
// ends `period` after the later of the last ping and the moment the hold
// was seen gone. It knows no clock of its own, so that it can be driven by
// any.
class KeepAliveRule {
 public:
  using Clock = std::chrono::steady_clock;

  KeepAliveRule(Clock::duration period, Clock::duration poll, Clock::time_point start);

  void ping(Clock::time_point at);

  // When `check` wants to be called next. A ping moves it on; nothing
  // moves it back.
  Clock::time_point due() const;

  struct Step {
    bool end = false;       // end the program now
    bool announce = false;  // say on the console that the program stays up
  };
  // At or after due(), with whether the program is held up at `now`.
  Step check(Clock::time_point now, bool held);

 private:
  Clock::time_point quietEnd() const;

  Clock::duration period_, poll_;
  Clock::time_point lastPing_, releasedAt_, nextPoll_;
  bool holding_ = false;    // held once the pings had stopped, as last seen
  bool announced_ = false;  // said so in the current silence
};

// Whether something keeps the program up although no page pings. Asked
// only once the pings have stopped, from the watchdog's thread; it may read
// a file.
using HoldQuery = std::function<bool()>;

// The console line of a program that a hold keeps up without its page.
inline constexpr const char* kHeldLine =
    "[Info] The page is closed: Posebridge keeps running until Enter is pressed here";

// Arms the 30-second keep-alive watchdog, starts its thread and registers
// "/keep-alive", which restarts it whatever the method. While `holds` says
// so once the pings have stopped, the program stays up; it is asked again
// every second.
void SetupKeepAlive(Router& router, HoldQuery holds = {});

// A sign of life from the page other than its ping, such as a bridge
// stop: the 30 seconds count from now. Does nothing before SetupKeepAlive.
void restartKeepAlive();

// For the server's refused requests (ServerOptions::refusedRequest): a
// keep-alive request that finds the server at its connection cap restarts
// the watchdog all the same, whatever the method, as the route does. Does
// nothing before SetupKeepAlive.
void countRefusedPing(const Request& request);

}  // namespace posebridge
