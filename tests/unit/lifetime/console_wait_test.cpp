#include <gtest/gtest.h>

#include <string>

#include "lifetime/console_wait.h"

namespace posebridge {
namespace {

// Feeds `input` byte by byte and reports how many bytes the wait consumed.
size_t bytesConsumed(const std::string& input) {
  size_t next = 0;
  waitForConsoleLine([&]() -> std::optional<char> {
    if (next == input.size()) return std::nullopt;
    return input[next++];
  });
  return next;
}

TEST(ConsoleWait, StopsAtLineFeedOrFirstNonSpaceOrEnd) {
  struct Case {
    std::string input;
    size_t consumed;
  } cases[] = {
      {"\n", 1},            // Enter alone
      {"quit\n", 1},        // typed text: the first letter already ends the wait
      {"   \t\r\n", 6},     // white space is skipped up to the line feed
      {"  x", 3},           // the first non-space byte ends it
      {"", 0},              // end of input at once
      {"  \t", 3},          // end of input after white space
      {"\r\n", 2},          // a Windows line end
      {"\v\f\n", 3},        // every white space kind is skipped
  };
  for (const Case& c : cases)
    EXPECT_EQ(bytesConsumed(c.input), c.consumed) << "input: " << testing::PrintToString(c.input);
}

}  // namespace
}  // namespace posebridge
