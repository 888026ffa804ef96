#include "platform/scheduling.h"

namespace posebridge::platform {

void optOutOfPowerThrottling(const std::function<bool(const PowerThrottlingState&)>& set) {
  // The answer changes nothing: without the opt-out the timing is merely no
  // better than the system allows a hidden program.
  set(kNoPowerThrottling);
}

}  // namespace posebridge::platform
