#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace posebridge::platform {

// Makes the console speak UTF-8 (Windows) before anything is written. The
// console's own code pages are saved and put back at every ending:
// exitProcess, and a console interrupt or the console's closing, which are
// then left to the system's default handling.
void initConsole();

// Writes `text` and a line feed to standard output, or to standard error, in
// one write, so that lines from different threads never interleave.
void writeStdoutLine(std::string_view text);
void writeStderrLine(std::string_view text);

struct StdinRead {
  std::optional<char> byte;  // empty at the end of input or when reading failed
  // No byte because a console interrupt (Ctrl+C, Ctrl+Break, closing the
  // console) cut the read short. That is not the end of input: the system is
  // ending the process, or the interrupt was ignored.
  bool interrupted = false;
};

// Reads one byte from standard input.
StdinRead readStdinByte();

// Ends the process with `status` from any thread: flushes the console
// streams, then ends without running static destructors, since other threads
// may still use those objects. Once another thread has claimed the ending
// (claimEnding), the call blocks for good instead: that thread ends it.
[[noreturn]] void exitProcess(int status);

// Reserves the end of the process to the calling thread, for an ending that
// must wait first (the fatal log keeping its window open) without another
// ending overtaking it. False when another thread holds it already; true
// again for the thread that holds it.
bool claimEnding();

// Whether a thread other than the calling one has claimed the ending.
bool endingClaimedElsewhere();

// exitProcess's step that is the system's: ends the process at once.
// Everything else calls exitProcess.
[[noreturn]] void endProcessNow(int status);

// How many processes are attached to this process's console: 1 when the
// console is its own, a window that closes when the process ends (Explorer
// started it); more when it shares one (a Command Prompt's); 0 without a
// console, and always 0 off Windows, where a terminal outlives its programs.
unsigned consoleProcessCount();

// The handle of the console window of this process as a machine word, 0 when
// it has none. On Windows, GetConsoleWindow is looked up in kernel32.dll at
// run time; std::runtime_error with the system's text when either can't be
// found. Elsewhere there is no console window: always 0.
std::uintptr_t consoleWindow();

}  // namespace posebridge::platform
