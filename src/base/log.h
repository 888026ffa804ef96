#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace posebridge {

// "2026/12/15 19:14:28 message": the local date and time in front.
std::string formatLogLine(const std::tm& localTime, std::string_view message);

// Writes one log line on standard error; nothing once another thread has
// claimed the end of the process (platform::claimEnding).
void logLine(std::string_view message);

// The fatal log: one log line, then the end of the process with status 1,
// after holdFatalWindow. The first fatal ending owns the end: any other
// ending meanwhile (the watchdog, the exit route, a second fatal log, the
// console wait's line) waits for it, and no other thread writes a line
// (logLine, consoleLine) below it, not even one that was about to write when
// the fatal log began: the fatal log waits for that line to be written.
[[noreturn]] void fatal(std::string_view message);

// What the fatal ending asks of the console and of the process; the
// process's own by default.
struct FatalConsole {
  std::function<unsigned()> processCount;           // platform::consoleProcessCount
  std::function<void()> stopServing;                // as setBeforeFatalWait set it
  std::function<void(std::string_view)> writeLine;  // one console status line
  std::function<void()> waitForLine;                // stdinLine().wait()
};
FatalConsole processFatalConsole();

// A console that the process holds alone (processCount 1: Explorer started
// it) is a window that closes with the process, taking the fatal log's line
// with it. Then this stops serving, writes "Press [Enter] to close this
// window" and waits for a line or the console's end. A console shared with
// the program that started it (a Command Prompt) stays open, and without a
// console (0) there is nothing to keep: no wait, and the process ends at
// once, which stops the serving too.
void holdFatalWindow(const FatalConsole& console);

// What the fatal ending does before it holds the window: the control
// server's start sets it to close the server. A program that only waits for
// its player's Enter must not go on serving: a second start would take it for
// a running Posebridge and open its page, whose buttons then do nothing, and
// the pages open on it would never learn that it has gone. Set once, from
// any thread.
void setBeforeFatalWait(std::function<void()> stopServing);

// One console status line on standard output; nothing once another thread
// has claimed the end of the process.
void consoleLine(std::string_view text);

// The tests' seams into the lock that keeps the fatal line last; empty in the
// program. `betweenCheckAndWrite` runs in logLine and consoleLine with the
// lock held, after the ending was found unclaimed and before the line is
// written. `fatalFindsLockHeld` runs when the fatal log finds a writer
// inside, before it waits for the lock. Set before any thread writes.
struct LineLockSeams {
  std::function<void()> betweenCheckAndWrite;
  std::function<void()> fatalFindsLockHeld;
};
void setLineLockSeams(LineLockSeams seams);

}  // namespace posebridge
