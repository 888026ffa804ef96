#include "platform/scheduling.h"

namespace posebridge::platform {

void optOutOfPowerThrottling(const std::function<unsigned long(const PowerThrottlingState&)>& set) {
  // Windows 10 refuses the timer policy, which came with Windows 11, and the
  // execution speed in the same request with it; asked alone, the execution
  // speed is still granted there. Any other refusal means the system has no
  // such policies at all, and a smaller request would fare no better. The
  // answers change nothing else: without the opt-out the timing is merely no
  // better than the system allows a hidden program.
  if (set(kNoPowerThrottling) == kPolicyUnknown) set(kFullExecutionSpeed);
}

}  // namespace posebridge::platform
