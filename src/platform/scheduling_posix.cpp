#include "platform/scheduling.h"

namespace posebridge::platform {

unsigned long setPowerThrottling(const PowerThrottlingState&) {
  return 0;
}

void raiseThreadPriority() {}

}  // namespace posebridge::platform
