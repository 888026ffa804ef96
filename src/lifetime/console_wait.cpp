#include "lifetime/console_wait.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "platform/browser.h"
#include "platform/console.h"
#include "platform/process.h"

namespace posebridge {
namespace {

constexpr const char* kConsolePageUrl = "http://localhost:8000/auth.html";

// The status the console wait ends the process with. requestExit turns it to
// 1 and leaves the reading to the one console wait of the main thread, so
// that a line always ends the process with status 1 after a failed start.
std::atomic<int> gExitStatusOnLine{0};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void waitForConsoleLine(const std::function<platform::StdinRead()>& readByte) {
  for (;;) {
    platform::StdinRead read = readByte();
    if (read.interrupted) continue;
    if (!read.byte || *read.byte == '\n' || !isSpace(*read.byte)) return;
  }
}

void OpenBrowserInterface() {
  platform::Command command = platform::browserCommand(kConsolePageUrl);
  if (auto error = platform::startDetached(command.program, command.args))
    fatal("Failed to open browser: " + *error);
  consoleLine("Press 'Enter' to Exit application...");
  waitForConsoleLine(platform::readStdinByte);
  platform::exitProcess(gExitStatusOnLine.load());
}

void requestExit() {
  // Set before the prompt shows, so that a line typed in answer to it can't
  // end the process with status 0.
  gExitStatusOnLine.store(1);
  consoleLine("Press [Enter] to exit");
  // The main thread's console wait reads the line and ends the process.
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  for (;;) never.wait(lock);
}

}  // namespace posebridge
