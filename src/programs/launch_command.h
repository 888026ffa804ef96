#pragma once

// How TrackIR and opentrack are started. The command texts are plain text
// work, so both systems' forms can be exercised on any machine; the build
// picks the native one (launch_win.cpp or launch_posix.cpp).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace posebridge {

// `text` as a PowerShell single-quoted string literal, inside which nothing
// is expanded or evaluated. PowerShell takes the typographic single quotes
// (U+2018 to U+201B) for the plain one, so each of those is doubled too.
std::string powerShellLiteral(std::string_view text);

// powershell -Command "Start-Process -FilePath '<executable>'".
platform::Command powerShellStart(std::string_view executable);

// How long a launch waits for PowerShell to end.
inline constexpr std::chrono::seconds kLauncherPatience{15};

// Starts `executable` for the user, the native way: through PowerShell's
// Start-Process on Windows, directly elsewhere. Returns once the program
// exists as far as can be known (on Windows when PowerShell has ended, or
// after kLauncherPatience), so that a process list read afterwards shows it.
// Gives the error text when it could not be started.
std::optional<std::string> launchProgram(std::string_view executable);

}  // namespace posebridge
