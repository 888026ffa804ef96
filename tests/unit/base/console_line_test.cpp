#include "base/console_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A console on which the test types: reads block until a byte is typed.
class TypedConsole {
 public:
  platform::StdinRead read() {
    std::unique_lock lock(mutex_);
    ++reads_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !typed_.empty() || ended_; });
    if (typed_.empty()) return {};
    char c = typed_.front();
    typed_.erase(typed_.begin());
    return {c};
  }
  void type(const std::string& text) {
    std::lock_guard lock(mutex_);
    typed_.insert(typed_.end(), text.begin(), text.end());
    changed_.notify_all();
  }
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void waitForReads(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reads_ >= count; });
  }
  std::string untyped() {
    std::lock_guard lock(mutex_);
    return std::string(typed_.begin(), typed_.end());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> typed_;
  int reads_ = 0;
  bool ended_ = false;
};

// Two readers on one console would each take a part of the line, and the
// one left waiting would need a second Enter.
TEST(SharedConsoleLine, OneLineAnswersEveryWaiterAndIsReadOnce) {
  for (const std::string answer : {"\r\n", "x"}) {
    TypedConsole console;
    SharedConsoleLine line([&] { return console.read(); });
    std::atomic<int> returned{0};
    std::thread first([&] { line.wait(), ++returned; });
    console.waitForReads(1);  // the first waiter reads
    std::thread second([&] { line.wait(), ++returned; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned.load(), 0);
    console.type(answer + "next");
    first.join();
    second.join();
    EXPECT_EQ(returned.load(), 2);
    // Only the line was read; what follows it is left on the console.
    EXPECT_EQ(console.untyped(), "next") << answer;
    // Once the line has come, a late wait returns without reading.
    line.wait();
    EXPECT_EQ(console.untyped(), "next");
  }
}

TEST(SharedConsoleLine, TheConsolesEndAnswersEveryWaiter) {
  TypedConsole console;
  SharedConsoleLine line([&] { return console.read(); });
  std::thread first([&] { line.wait(); });
  console.waitForReads(1);
  std::thread second([&] { line.wait(); });
  console.end();
  first.join();
  second.join();
}

}  // namespace
}  // namespace posebridge
