#pragma once

// How TrackIR and opentrack are started. The command texts are plain text
// work, so both systems' forms can be exercised on any machine; the build
// picks the native start (launch_win.cpp or launch_posix.cpp).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace posebridge {

// `text` as a PowerShell single-quoted string literal, inside which nothing
// is expanded or evaluated. PowerShell takes the typographic single quotes
// (U+2018 to U+201B) for the plain one, so each of those is doubled too.
std::string powerShellLiteral(std::string_view text);

// `text` as a wildcard pattern that matches only itself, the way
// [WildcardPattern]::Escape writes one in current PowerShell: a backtick
// before each "*", "?", "[", "]" and backtick. (Windows PowerShell 5.1's own
// Escape leaves a backtick alone, but its pattern reader takes a doubled one
// for a plain one all the same.)
std::string wildcardEscaped(std::string_view text);

// powershell -NoProfile -NonInteractive -Command "try { Start-Process ... }":
// starts `executable` in its own folder. The command ends with status 1 and
// the reason on standard error, as UTF-8, when Start-Process fails.
platform::Command powerShellStart(std::string_view executable);

// How long a press waits for a launch to come to an end before it answers
// that the program is still starting.
inline constexpr std::chrono::seconds kLauncherPatience{15};

// How much of a go-between's standard error is kept for the reply.
inline constexpr size_t kLauncherErrorLimit = 4096;

// The reason that a failed go-between gave, as one line: what it wrote on
// standard error (the first kLauncherErrorLimit bytes, to a whole UTF-8
// character), its line breaks and tabs made spaces; its exit status when it
// said nothing.
std::string launcherFailure(std::string_view errorOutput, int exitStatus);

enum class LaunchState { starting, started, failed };

struct LaunchOutcome {
  LaunchState state = LaunchState::starting;
  std::string failure;  // when failed: why, in the go-between's words
};

// A launch on its way: on Windows, the PowerShell that runs Start-Process.
class LaunchInFlight {
 public:
  virtual ~LaunchInFlight() = default;
  // Waits up to `patience` (not at all for zero) for the launch to come to
  // an end; `starting` while it hasn't.
  virtual LaunchOutcome wait(std::chrono::milliseconds patience) = 0;
};

struct StartedLaunch {
  std::unique_ptr<LaunchInFlight> launch;  // null when `error` is set
  std::string error;                       // the go-between could not be started at all
};

// Starts `executable` for the user, the native way: through PowerShell's
// Start-Process on Windows, whose end means that the program exists (so that
// a process list read afterwards shows it) or could not be started; directly
// elsewhere, where the launch has come to its end on return.
StartedLaunch startLaunch(std::string_view executable);

}  // namespace posebridge
