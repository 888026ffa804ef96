#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/log.h"
#include "support/death_regex.h"
#include "support/latch.h"

// The fatal line's order against a writer caught between its check and its
// write.

namespace posebridge {
namespace {

constexpr char kStamp[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// A writer that found the ending free is inside the line lock when the fatal
// log begins: its line lands above the fatal one, never below it. The writer
// stays between its check and its write until the fatal log has found the
// lock held, so the fatal log cannot win by a thread's luck; without the
// lock it would write at once, and the writer's line would come below or
// never.
TEST(FatalWindow, ALineAboutToBeWrittenLandsAboveTheFatalLine) {
  struct Writer {
    const char* name;
    void (*write)(std::string_view);
    std::string line;  // as it shows
  } writers[] = {
      {"consoleLine", consoleLine, "the writer's line\n"},
      {"logLine", logLine, std::string(kStamp) + "the writer's line\n"},
  };
  for (const Writer& writer : writers) {
    EXPECT_EXIT(
        {
          // Both streams in one, so that the lines show in the order written.
          dup2(STDERR_FILENO, STDOUT_FILENO);
          test_support::Latch writerInside(1);
          test_support::Latch fatalWaits(1);
          setLineLockSeams({[&] {
                              writerInside.count_down();
                              fatalWaits.wait();
                            },
                            [&] { fatalWaits.count_down(); }});
          std::thread([&] { writer.write("the writer's line"); }).detach();
          writerInside.wait();
          fatal("the fatal line");
        },
        testing::ExitedWithCode(1),
        test_support::containsRegex("^" + writer.line + kStamp + "the fatal line\n$"))
        << writer.name;
  }
}

}  // namespace
}  // namespace posebridge
