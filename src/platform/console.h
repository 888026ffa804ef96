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
// may still use those objects.
[[noreturn]] void exitProcess(int status);

// The handle of the console window of this process as a machine word, 0 when
// it has none. On Windows, GetConsoleWindow is looked up in kernel32.dll at
// run time; std::runtime_error with the system's text when either can't be
// found. Elsewhere there is no console window: always 0.
std::uintptr_t consoleWindow();

}  // namespace posebridge::platform
