#include "platform/thread_tuning.h"

namespace posebridge::platform {

// Windows has no per-thread setting of this kind; the thread keeps its
// normal priority.
void deferWakeupPreemption() {}

}  // namespace posebridge::platform
