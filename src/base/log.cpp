#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "base/console_line.h"
#include "base/recent_lines.h"
#include "platform/console.h"
#include "platform/local_time.h"

namespace posebridge {
namespace {

// Orders every line against the end of the process. A writer checks whether
// the ending is claimed and writes its line under this lock, and the fatal
// log claims the ending and writes its own line under it too, so that a
// line whose writer found the ending free lands above the fatal line, never
// below it. Nothing under the lock can raise the fatal log, which takes it:
// it holds only the platform's write of one line (and the tests' seam), and
// platform/ is below base/.
std::mutex& lineLock() {
  static auto* lock = new std::mutex;  // threads may still write while the process ends
  return *lock;
}

// Set once by setBeforeFatalWait, and kept to the end of the process.
std::atomic<const std::function<void()>*> gStopServing{nullptr};

LineLockSeams& seams() {
  static auto* set = new LineLockSeams;
  return *set;
}

std::string stampedLine(std::string_view message) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return formatLogLine(platform::localTime(now), message);
}

// Writes `line` unless another thread has claimed the end of the process.
void writeUnlessEnding(void (*write)(std::string_view), std::string_view line) {
  std::lock_guard lock(lineLock());
  if (platform::endingClaimedElsewhere()) return;
  if (seams().betweenCheckAndWrite) seams().betweenCheckAndWrite();
  write(line);
}

}  // namespace

std::string formatLogLine(const std::tm& t, std::string_view message) {
  char stamp[64];  // room for any int, so the compiler sees no truncation
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line(stamp);
  line.append(message);
  return line;
}

void logLine(std::string_view message) {
  recentLines().add(message);
  writeUnlessEnding(platform::writeStderrLine, stampedLine(message));
}

void consoleLine(std::string_view text) {
  recentLines().add(text);
  writeUnlessEnding(platform::writeStdoutLine, text);
}

FatalConsole processFatalConsole() {
  auto stopServing = [] {
    if (const auto* stop = gStopServing.load()) (*stop)();
  };
  return {platform::consoleProcessCount, stopServing, consoleLine, [] { stdinLine().wait(); }};
}

void holdFatalWindow(const FatalConsole& console) {
  if (console.processCount() != 1) return;
  // Before the prompt, so that once it shows the port is free and the pages
  // have lost their connections.
  console.stopServing();
  console.writeLine("Press [Enter] to close this window");
  console.waitForLine();
}

void setBeforeFatalWait(std::function<void()> stopServing) {
  gStopServing.store(new std::function<void()>(std::move(stopServing)));
}

void setLineLockSeams(LineLockSeams set) {
  seams() = std::move(set);
}

void fatal(std::string_view message) {
  const std::string line = stampedLine(message);
  bool owner = false;
  {
    std::unique_lock lock(lineLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
      if (seams().fatalFindsLockHeld) seams().fatalFindsLockHeld();
      lock.lock();
    }
    // Claimed before the line, so that the watchdog's 30 seconds or the
    // page's exit can't close the window meanwhile, nor end with status 0,
    // nor write below it. A thread that finds the ending claimed already
    // writes nothing and waits in exitProcess for it.
    owner = platform::claimEnding();
    if (owner) platform::writeStderrLine(line);
  }
  // Without the lock: holding the window writes its own line, and others
  // that write meanwhile must find the ending claimed rather than wait.
  if (owner) holdFatalWindow(processFatalConsole());
  platform::exitProcess(1);
}

}  // namespace posebridge
