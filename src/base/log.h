#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace posebridge {

// "2026/12/15 19:14:28 message": the local date and time in front.
std::string formatLogLine(const std::tm& localTime, std::string_view message);

// Writes one log line on standard error.
void logLine(std::string_view message);

// The fatal log: one log line, then the end of the process with status 1.
[[noreturn]] void fatal(std::string_view message);

// One console status line on standard output.
void consoleLine(std::string_view text);

}  // namespace posebridge
