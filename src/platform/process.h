#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace posebridge::platform {

// A program to run, looked up on the executable search path, and its
// arguments.
struct Command {
  std::string program;
  std::vector<std::string> args;
};

// Starts `program`, looked up on the executable search path, with `args`.
// Its standard input, output and error are the null device; it is not
// waited for. Gives the error text when it could not be started.
std::optional<std::string> startDetached(const std::string& program,
                                         const std::vector<std::string>& args);

// As startDetached, then waits up to `patience` for the program to end: for
// a go-between such as PowerShell's Start-Process, whose end means that the
// program it starts exists. A program still running after that is left to
// run, as startDetached leaves it.
std::optional<std::string> startAndAwait(const std::string& program,
                                         const std::vector<std::string>& args,
                                         std::chrono::milliseconds patience);

struct CapturedRun {
  std::optional<std::string> error;  // set when the program could not be started
  int exitStatus = 0;
  std::string output;  // everything it wrote on standard output
};

// Runs `program` (search path) with `args` to its end and captures its
// standard output.
CapturedRun runAndCapture(const std::string& program, const std::vector<std::string>& args);

// The running processes as `tasklist` prints them: one line per process, the
// image name at the start of the line, padded with spaces, then the pid. On
// Windows this runs `tasklist`; elsewhere it is made from the process table.
// `error` is set when the list can't be had (or tasklist ends non-zero).
CapturedRun listProcesses();

// --- Portable pieces, kept here so that they can be tested on any system ---

// One argument quoted for a Windows command line so that the standard parser
// (CommandLineToArgvW, the C runtime) gives it back unchanged.
std::string quoteWindowsArgument(std::string_view arg);

// The folders of a search-path variable such as PATH, in order, as Windows'
// own search reads them: entries are separated by ";" outside double quotes,
// the quotes themselves are dropped, and an entry that is empty or blank
// afterwards is skipped. An empty entry must never stand for the current folder, where a
// planted program would then be found.
template <typename Char>
std::vector<std::basic_string<Char>> searchPathFolders(std::basic_string_view<Char> path);

// The whole command line: the program (quoted only when it holds a space or
// a tab; Windows reads the first word by other rules) and each argument.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

struct ProcessEntry {
  std::string imageName;
  long pid = 0;
};

// The list in tasklist's shape: a header, then per process the image name
// padded to 25 columns, a space and the pid right-aligned in 8 columns.
std::string formatProcessList(const std::vector<ProcessEntry>& processes);

// The image name of a process from what the Linux process table shows:
// `comm` (the kernel's name for it: the file name that was executed, cut to
// 15 bytes), the target of its `exe` link and its NUL-separated `cmdline`.
// `comm` names the file the user started, a script too, so it comes first;
// a name that may have been cut is completed from the exe link or from the
// first arguments (a script's path follows its interpreter).
std::string processImageName(std::string_view comm, std::string_view exePath,
                             std::string_view cmdline);

}  // namespace posebridge::platform
