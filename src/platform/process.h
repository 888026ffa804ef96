#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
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

// A program started to do one job and end, whose verdict matters: a
// go-between such as PowerShell's Start-Process, which ends once the program
// it starts exists, or says why not on its standard error and ends non-zero.
// Letting go of one (destroying it) leaves the program to run.
class WatchedProcess {
 public:
  struct Ended {
    int exitStatus = 0;
    std::string errorOutput;  // the first bytes it wrote on standard error
  };

  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  // Waits up to `patience` (none at all for zero) for the program to end;
  // gives how it ended once it has, and the same again on later calls.
  std::optional<Ended> waitFor(std::chrono::milliseconds patience);

  struct State;  // the system's handles; process_<os>.cpp defines it
  explicit WatchedProcess(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
  std::optional<Ended> ended_;
};

struct WatchedStart {
  std::unique_ptr<WatchedProcess> process;  // null when `error` is set
  std::string error;                        // why it could not be started
};

// Starts `program` (search path) with `args`, in `folder` as its current
// folder. Its standard input and output are the null device. Of its standard
// error the first `errorLimit` bytes are kept; the rest is read and dropped,
// so that a program that says too much is never stalled by a full pipe.
WatchedStart startWatched(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, size_t errorLimit);

// The system's own folder: System32 on Windows, "/" elsewhere. It always
// exists and is readable, and its name holds nothing out of the ordinary.
std::string systemFolder();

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
