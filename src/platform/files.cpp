#include "platform/files.h"

#include <algorithm>

namespace posebridge::platform {

RetryStep retryWhileBusy(const std::function<RetryStep()>& attempt,
                         std::chrono::milliseconds budget,
                         const std::function<void(std::chrono::milliseconds)>& pause) {
  constexpr std::chrono::milliseconds kLongestPause{100};
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds next{1};
  for (;;) {
    RetryStep step = attempt();
    if (step != RetryStep::busy || waited >= budget) return step;
    std::chrono::milliseconds wait = std::min(next, budget - waited);
    pause(wait);
    waited += wait;
    next = std::min(next * 2, kLongestPause);
  }
}

}  // namespace posebridge::platform
