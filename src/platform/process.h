#pragma once

#include <optional>
#include <string>
#include <vector>

namespace posebridge::platform {

// Starts `program`, looked up on the executable search path, with `args`.
// Its standard input, output and error are the null device; it is not
// waited for. Gives the error text when it could not be started.
std::optional<std::string> startDetached(const std::string& program,
                                         const std::vector<std::string>& args);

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

}  // namespace posebridge::platform
