#include "base/log.h"

#include <chrono>
#include <cstdio>

#include "base/console_line.h"
#include "base/recent_lines.h"
#include "platform/console.h"
#include "platform/local_time.h"

namespace posebridge {

std::string formatLogLine(const std::tm& t, std::string_view message) {
  char stamp[64];  // room for any int, so the compiler sees no truncation
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line(stamp);
  line.append(message);
  return line;
}

void logLine(std::string_view message) {
  if (platform::endingClaimedElsewhere()) return;
  recentLines().add(message);
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  platform::writeStderrLine(formatLogLine(platform::localTime(now), message));
}

FatalConsole processFatalConsole() {
  return {platform::consoleProcessCount, consoleLine, [] { stdinLine().wait(); }};
}

void holdFatalWindow(const FatalConsole& console) {
  if (console.processCount() != 1) return;
  console.writeLine("Press [Enter] to close this window");
  console.waitForLine();
}

void fatal(std::string_view message) {
  // Claimed before the line, so that the watchdog's 30 seconds or the page's
  // exit can't close the window meanwhile, nor end with status 0, nor write
  // below it. A thread that finds the ending claimed already writes nothing
  // and waits in exitProcess for it.
  if (platform::claimEnding()) {
    logLine(message);
    holdFatalWindow(processFatalConsole());
  }
  platform::exitProcess(1);
}

void consoleLine(std::string_view text) {
  if (platform::endingClaimedElsewhere()) return;
  recentLines().add(text);
  platform::writeStdoutLine(text);
}

}  // namespace posebridge
