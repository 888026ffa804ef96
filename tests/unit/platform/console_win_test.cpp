#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/console.h"

namespace posebridge::platform {
namespace {

// One of the standard handles pointed at a pipe for as long as it lives.
class RedirectedHandle {
 public:
  explicit RedirectedHandle(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    CreatePipe(&read_, &write_, nullptr, 1 << 16);
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~RedirectedHandle() {
    SetStdHandle(which_, saved_);
    if (read_ != nullptr) CloseHandle(read_);
    if (write_ != nullptr) CloseHandle(write_);
  }
  RedirectedHandle(const RedirectedHandle&) = delete;
  RedirectedHandle& operator=(const RedirectedHandle&) = delete;

  // What was written to the pipe so far (an output handle).
  std::string written() {
    std::string bytes;
    DWORD available = 0;
    while (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[256];
      DWORD got = 0;
      if (!ReadFile(read_, buffer, sizeof buffer, &got, nullptr)) break;
      bytes.append(buffer, got);
    }
    return bytes;
  }
  // Writes `bytes` for the program to read, then ends the input (an input
  // handle).
  void feed(const std::string& bytes) {
    DWORD put = 0;
    WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST(ConsoleLines, EndInALineFeedAloneAndKeepTheirBytes) {
  // A redirected stream gets the bytes unchanged: no CRLF, no code page.
  const std::string line = "[OK] \xD0\x93\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE";
  {
    RedirectedHandle out(STD_OUTPUT_HANDLE);
    writeStdoutLine(line);
    writeStdoutLine("");
    EXPECT_EQ(out.written(), line + "\n\n");
  }
  {
    RedirectedHandle err(STD_ERROR_HANDLE);
    writeStderrLine("2026/01/02 03:04:05 fatal");
    EXPECT_EQ(err.written(), "2026/01/02 03:04:05 fatal\n");
  }
}

TEST(ConsoleInput, GivesBytesThenTheEnd) {
  RedirectedHandle in(STD_INPUT_HANDLE);
  in.feed("a\r\n");
  for (char expected : {'a', '\r', '\n'}) {
    StdinRead read = readStdinByte();
    EXPECT_EQ(read.byte, expected);
    EXPECT_FALSE(read.interrupted);
  }
  // A closed pipe is the end of input, not an interrupt.
  StdinRead end = readStdinByte();
  EXPECT_EQ(end.byte, std::nullopt);
  EXPECT_FALSE(end.interrupted);
}

TEST(ConsoleInput, NoInputHandleIsTheEnd) {
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  StdinRead read = readStdinByte();
  SetStdHandle(STD_INPUT_HANDLE, saved);
  EXPECT_EQ(read.byte, std::nullopt);
  EXPECT_FALSE(read.interrupted);
}

TEST(ConsoleWindow, IsLookedUpWithoutFault) {
  // kernel32 has GetConsoleWindow; the window itself may be missing (a test
  // runner without a console), which is 0, never a fault.
  EXPECT_NO_THROW(consoleWindow());
}

}  // namespace
}  // namespace posebridge::platform
