#pragma once

// Starting and stopping the bridge: the checks before a run, the run's
// threads and socket, and the bridge state that a stop ends.

#include <optional>
#include <string>

#include "bridge/run_health.h"

namespace posebridge {

// Program profile under which the bridge registers with TrackIR.
inline constexpr long long kTrackIRProfileID = 3750;

// Checks and looks up the configured destination and connects a socket to
// it (the lookup given up after kLookupLimit), then ends a running run,
// checks TrackIR and its client library, registers with TrackIR and starts
// the poller, the sender and the watcher of TrackIR's process. Gives nothing
// once the run is up.
//
// A start that fails is refused: its "[FAIL]" line goes to the console, and
// the reason (the line without "[FAIL] ") is given and kept for
// bridgeStatus. A destination that can't be used, "Cannot reach host:port:
// reason", refuses before the bridge lock and before TrackIR is asked
// anything, and leaves a running run as it was; the player mends it in
// Settings. Every other refusal (a check that the user must fix by hand, or
// a code other than 0 from TrackIR during the registration) has
// requestExit make the next console line end the program. A missing entry
// point throws std::runtime_error.
[[nodiscard]] std::optional<std::string> StartApp();

// A start that was refused.
struct StartRefusal {
  // Why: its "[FAIL]" line without "[FAIL] ".
  std::string reason;
  // The destination can't be used, which the player mends in Settings: no
  // reason to end the program.
  bool mendInSettings = false;
};

// StartApp for a caller that may try again, as while TrackIR's software
// comes up: a refused try says nothing. It writes no "[FAIL]" line, keeps
// no startError and leaves the program's end alone; the console lines of a
// start that gets under way come all together once it has. The caller
// tells the refusal that it gives up on with reportStartRefusal.
[[nodiscard]] std::optional<StartRefusal> tryStartApp();

// Tells a refusal as StartApp does, its "[FAIL]" line and startError, but
// never ends the program.
void reportStartRefusal(const StartRefusal& refusal);

// Ends the current run, if any: the poller stops, the socket closes, the
// sender leaves its wait. Never fails.
void StopApplication();

// The bridge as the program sees it now.
struct BridgeStatus {
  // From a start that succeeded to the next start or stop. A run whose
  // sender has ended still runs: only a stop ends it.
  bool running = false;
  // "host:port" as configured, an IPv6 address in brackets, while running.
  std::string destination;
  RunHealthReading health;  // while running
  // Why the last start was refused: its console line without "[FAIL] ".
  // Empty from the moment the next start begins; a start that breaks off
  // with a fault leaves none.
  std::optional<std::string> startError;
};
// Never waits for a start or a stop under way.
BridgeStatus bridgeStatus();

// The checks of a start that the user must fix by hand. Each gives its
// "[FAIL] ..." console line, or nothing when the check passes; the start
// writes them.
// TrackIR5.exe must run; a process list that can't be had ends the program.
std::optional<std::string> checkTrackIRProcess();
// The file system must not say that there is no NPClient64.dll in `folder`.
std::optional<std::string> checkDLLExistence(const std::string& folder);

// `folder` with every backslash doubled; nothing else changes.
std::string doubleBackslashes(const std::string& folder);

}  // namespace posebridge
