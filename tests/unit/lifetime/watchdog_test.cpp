#include "lifetime/watchdog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace posebridge {
namespace {

using Clock = KeepAliveRule::Clock;
using std::chrono::seconds;

// One event of a scenario, at a whole second after the start: a ping, or a
// call of check, with whether a run holds the program up then. A check may
// come before the rule is due: a ping can arrive while the hold is asked.
struct Event {
  enum Kind { ping, check } kind;
  int at;
  bool held = false;
  // What the check must give, and when the rule is due afterwards (ignored
  // once it ends).
  bool end = false, announce = false;
  int dueAfter = 0;
};

Event ping(int at) {
  return {Event::ping, at};
}
Event check(int at, bool held, int dueAfter) {
  return {Event::check, at, held, false, false, dueAfter};
}
Event announced(int at, int dueAfter) {
  return {Event::check, at, true, false, true, dueAfter};
}
Event ends(int at) {
  return {Event::check, at, false, true};
}

struct Scenario {
  const char* name;
  std::vector<Event> events;
};

// 30 s without a ping ends the program, unless a run holds it then; the
// hold is asked again every second, and once it has gone the program ends
// 30 s after the later of the last ping and the moment it went.
TEST(KeepAliveRule, Scenarios) {
  const Scenario scenarios[] = {
      {"no ping at all: 30 s after the start", {ends(30)}},
      {"30 s after the last ping", {ping(5), ping(10), check(30, false, 40), ends(40)}},
      {"a ping that came before the due check moves it on",
       {ping(29), check(30, false, 59), ends(59)}},
      {"held: said once, asked every second",
       {ping(10), announced(40, 41), check(41, true, 42), check(42, true, 43), check(43, false, 73),
        ends(73)}},
      {"a stop long after the last ping: 30 s after the stop",
       {ping(10), announced(40, 41), check(41, true, 42), check(100, false, 130), ends(130)}},
      {"a ping after the stop: 30 s after the ping",
       {ping(10), announced(40, 41), check(60, false, 90), ping(70), check(90, false, 100),
        ends(100)}},
      {"a page opened again and closed again: a new silence is said anew",
       {announced(30, 31), ping(31), check(31, true, 61), ping(50), check(61, true, 80),
        announced(80, 81), check(81, true, 82)}},
      {"a run started again after a release is held again and said anew",
       {announced(30, 31), check(35, false, 65), announced(65, 66), check(66, false, 96),
        ends(96)}},
  };
  const Clock::time_point start{};
  auto time = [&](int at) { return start + seconds(at); };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    KeepAliveRule rule(seconds(30), seconds(1), start);
    bool ended = false;
    for (const Event& event : scenario.events) {
      ASSERT_FALSE(ended) << "an event after the end";
      if (event.kind == Event::ping) {
        rule.ping(time(event.at));
        continue;
      }
      const std::string where = "check at " + std::to_string(event.at);
      KeepAliveRule::Step step = rule.check(time(event.at), event.held);
      EXPECT_EQ(step.end, event.end) << where;
      EXPECT_EQ(step.announce, event.announce) << where;
      ended = step.end;
      if (!ended) {
        EXPECT_EQ(rule.due(), time(event.dueAfter)) << where;
      }
    }
  }
}

// A check that finds the hold and the silence the same at any moment
// before the end never ends the program early, however often it is asked.
TEST(KeepAliveRule, NeverEndsBeforeThirtySecondsOfQuiet) {
  KeepAliveRule rule(seconds(30), seconds(1), Clock::time_point{});
  rule.ping(Clock::time_point{} + seconds(12));
  for (int at = 0; at < 42; ++at) {
    EXPECT_FALSE(rule.check(Clock::time_point{} + seconds(at), false).end) << at;
  }
  EXPECT_TRUE(rule.check(Clock::time_point{} + seconds(42), false).end);
}

// A ping that is older than the latest one, as from a request that waited
// in the server, never moves the end back.
TEST(KeepAliveRule, AnOlderPingDoesNotMoveTheEndBack) {
  KeepAliveRule rule(seconds(30), seconds(1), Clock::time_point{});
  rule.ping(Clock::time_point{} + seconds(20));
  rule.ping(Clock::time_point{} + seconds(5));
  EXPECT_EQ(rule.due(), Clock::time_point{} + seconds(50));
}

}  // namespace
}  // namespace posebridge
