#include "platform/scheduling.h"

namespace posebridge::platform {

bool setPowerThrottling(const PowerThrottlingState&) {
  return false;
}

void raiseThreadPriority() {}

}  // namespace posebridge::platform
