#include "lifetime/console_wait.h"

#include <gtest/gtest.h>

#include <string>

namespace posebridge {
namespace {

// Feeds `input` byte by byte and reports how many bytes the wait consumed.
// In `input`, '!' stands for a read that a console interrupt cut short.
size_t bytesConsumed(const std::string& input) {
  size_t next = 0;
  waitForConsoleLine([&]() -> platform::StdinRead {
    if (next == input.size()) return {};
    char c = input[next++];
    if (c == '!') return {std::nullopt, true};
    return {c};
  });
  return next;
}

TEST(ConsoleWait, StopsAtLineFeedOrFirstNonSpaceOrEnd) {
  struct Case {
    std::string input;
    size_t consumed;
  } cases[] = {
      {"\n", 1},         // Enter alone
      {"quit\n", 1},     // typed text: the first letter already ends the wait
      {"   \t\r\n", 6},  // white space is skipped up to the line feed
      {"  x", 3},        // the first non-space byte ends it
      {"", 0},           // end of input at once
      {"  \t", 3},       // end of input after white space
      {"\r\n", 2},       // a Windows line end
      {"\v\f\n", 3},     // every white space kind is skipped
      // Ctrl+C aborts the read: not the end of input, and not a line. The
      // system ends the process meanwhile; until then the wait reads on.
      {"!\n", 2},
      {"!!! \n", 5},
      {"!x", 2},
      {"!", 1},  // then the real end of input
  };
  for (const Case& c : cases)
    EXPECT_EQ(bytesConsumed(c.input), c.consumed) << "input: " << testing::PrintToString(c.input);
}

}  // namespace
}  // namespace posebridge
