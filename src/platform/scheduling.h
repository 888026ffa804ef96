#pragma once

// How the system schedules the program while another one, a game most of
// all, has the foreground and the console window is hidden behind it.

#include <functional>

namespace posebridge::platform {

// A process's power throttling policy, as Windows' PROCESS_POWER_THROTTLING_STATE
// holds it: `controlMask` names the policies the process takes charge of,
// `stateMask` those of them it wants on.
struct PowerThrottlingState {
  unsigned long version;
  unsigned long controlMask;
  unsigned long stateMask;
};

// Microsoft's values: PROCESS_POWER_THROTTLING_CURRENT_VERSION,
// PROCESS_POWER_THROTTLING_EXECUTION_SPEED (Windows 10 1709) and
// PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION (Windows 11).
inline constexpr unsigned long kPowerThrottlingVersion = 1;
inline constexpr unsigned long kThrottleExecutionSpeed = 0x1;
inline constexpr unsigned long kThrottleTimerResolution = 0x4;

// Never slow the process down, and always honour its timer requests: both
// policies taken in charge, both off.
inline constexpr PowerThrottlingState kNoPowerThrottling{
    kPowerThrottlingVersion, kThrottleExecutionSpeed | kThrottleTimerResolution, 0};
// Never slow the process down: all that Windows 10 knows to ask for.
inline constexpr PowerThrottlingState kFullExecutionSpeed{kPowerThrottlingVersion,
                                                          kThrottleExecutionSpeed, 0};

// Windows' ERROR_INVALID_PARAMETER: how Windows 10 refuses a policy it does
// not know, and with it the whole request.
inline constexpr unsigned long kPolicyUnknown = 87;

// Sets the calling process's policy. Gives 0, or the system's error code when
// it refuses, as systems before Windows 10 and Wine do. Linux has no such
// policy: nothing happens there, and nothing is refused.
unsigned long setPowerThrottling(const PowerThrottlingState& state);

// Asks `set` for kNoPowerThrottling and, should the system not know the
// timer policy, once more for kFullExecutionSpeed alone. A refusal is not an
// error: the program then runs as it would have anyway.
void optOutOfPowerThrottling(
    const std::function<unsigned long(const PowerThrottlingState&)>& set = setPowerThrottling);

// Runs the calling thread above normal priority on Windows, so that a game's
// threads of normal priority do not delay it; nothing on Linux.
void raiseThreadPriority();

}  // namespace posebridge::platform
