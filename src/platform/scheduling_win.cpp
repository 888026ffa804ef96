#include <windows.h>

#include "platform/scheduling.h"

namespace posebridge::platform {

static_assert(PROCESS_POWER_THROTTLING_CURRENT_VERSION == kPowerThrottlingVersion);
static_assert(PROCESS_POWER_THROTTLING_EXECUTION_SPEED == kThrottleExecutionSpeed);
static_assert(PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION == kThrottleTimerResolution);
static_assert(ERROR_INVALID_PARAMETER == kPolicyUnknown);

// The poller sleeps on a high-resolution waitable timer, which does not
// depend on the system tick; yet that is not enough once a game covers the
// console window. Windows 11 then counts the program as invisible: it stops
// honouring its timer resolution request, which the fallback sleep relies
// on, and puts it on EcoQoS, which runs its threads at a low clock speed and
// on efficient cores where there are any. The opt-out keeps the poses at
// their rate behind a full-screen game.
unsigned long setPowerThrottling(const PowerThrottlingState& wanted) {
  // Windows 8 and later; looked up at run time so that the program still
  // starts where kernel32 lacks it.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return ERROR_MOD_NOT_FOUND;
  FARPROC address = GetProcAddress(kernel, "SetProcessInformation");
  if (address == nullptr) return ERROR_PROC_NOT_FOUND;
  using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
  auto setProcessInformation =
      reinterpret_cast<SetProcessInformationFn>(reinterpret_cast<void*>(address));
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = wanted.version;
  state.ControlMask = wanted.controlMask;
  state.StateMask = wanted.stateMask;
  if (setProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state))
    return 0;
  return GetLastError();
}

void raiseThreadPriority() {
  // Above normal, not time-critical: enough to be served before a game's
  // normal threads when a pose is due, without starving the system.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace posebridge::platform
