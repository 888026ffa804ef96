#pragma once

// How TrackIR and opentrack are started. The command texts are plain text
// work, so both systems' forms can be exercised on any machine; the build
// picks the native one (launch_win.cpp or launch_posix.cpp).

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

// The native way to start `executable` for the user: through PowerShell's
// Start-Process on Windows, directly elsewhere.
platform::Command launchCommand(std::string_view executable);

}  // namespace posebridge
