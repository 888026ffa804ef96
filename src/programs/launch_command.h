#pragma once

// How TrackIR and opentrack are started. The command texts are plain text
// work, so both systems' forms can be exercised on any machine; the build
// picks the native one (launch_win.cpp or launch_posix.cpp).

#include <string>
#include <string_view>
#include <vector>

namespace posebridge {

struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
};

// `text` as a PowerShell single-quoted string literal, inside which nothing
// is expanded or evaluated. PowerShell takes the typographic single quotes
// (U+2018 to U+201B) for the plain one, so each of those is doubled too.
std::string powerShellLiteral(std::string_view text);

// powershell -Command "Start-Process -FilePath '<executable>'".
LaunchCommand powerShellStart(std::string_view executable);

// The file TrackIR is started from: the configured folder, `separator` and
// "TrackIR5.exe", with the folder text left as it is (a folder that ends in
// a separator gives two).
std::string trackIRExecutable(std::string_view folder, char separator);

// The system's folder separator, for trackIRExecutable.
extern const char kFolderSeparator;

// The native way to start `executable` for the user: through PowerShell's
// Start-Process on Windows, directly elsewhere.
LaunchCommand launchCommand(std::string_view executable);

}  // namespace posebridge
