#include "base/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/death_regex.h"

namespace posebridge {
namespace {


TEST(LogLine, DateAndTimeInFrontWithZeroPadding) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;  // January
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(formatLogLine(t, "listen tcp"), "2026/01/05 07:03:09 listen tcp");
  t.tm_hour = 23;
  EXPECT_EQ(formatLogLine(t, ""), "2026/01/05 23:03:09 ");
}

TEST(LogLine, FatalWritesOneLineAndEndsWithStatusOne) {
  EXPECT_EXIT(fatal("Failed to open browser: no xdg-open"), testing::ExitedWithCode(1),
              test_support::containsRegex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                          "Failed to open browser: no xdg-open\n$"));
}

TEST(FatalWindow, WaitsForALineOnlyInAConsoleOfItsOwn) {
  struct Case {
    unsigned processes;
    bool waits;
  } cases[] = {
      {0, false},  // no console (Linux, or output redirected without one)
      {1, true},   // started from Explorer: the window closes with the process
      {2, false},  // started from a Command Prompt, which keeps the window
      {3, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> steps;
    holdFatalWindow({[&] { return c.processes; }, [&] { steps.push_back("stop serving"); },
                     [&](std::string_view line) { steps.push_back("write " + std::string(line)); },
                     [&] { steps.push_back("wait for a line"); }});
    std::vector<std::string> expected;
    // A window held open must not go on serving: no second start may take
    // it for a running program.
    if (c.waits)
      expected = {"stop serving", "write Press [Enter] to close this window", "wait for a line"};
    EXPECT_EQ(steps, expected) << c.processes << " processes on the console";
  }
}

// The watchdog's or the exit route's status 0 must not overtake a fatal
// ending that waits for its line.
TEST(FatalWindow, AClaimedEndingHoldsOffEveryOtherThread) {
  EXPECT_EXIT(
      {
        platform::claimEnding();
        std::thread([] { platform::exitProcess(0); }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::exitProcess(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        std::thread([] {
          platform::claimEnding();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          platform::exitProcess(1);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A second fatal log finds the ending taken, and waits too.
        if (platform::claimEnding()) platform::endProcessNow(2);
        platform::exitProcess(0);
      },
      testing::ExitedWithCode(1), "");
}

// The window that a fatal ending holds shows its line last: the watchdog's
// line, a late log line or a second fatal log written meanwhile would
// mislead the player reading it.
TEST(FatalWindow, NoOtherThreadWritesBelowTheHeldLine) {
  EXPECT_EXIT(
      {
        std::thread([] {
          platform::claimEnding();
          logLine("the fatal line");
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          platform::exitProcess(1);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        logLine("a late log line");
        fatal("a second fatal log");
      },
      testing::ExitedWithCode(1),
      test_support::containsRegex(
          "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} the fatal line\n$"));
}

}  // namespace
}  // namespace posebridge
