#include <pthread.h>
#include <sched.h>

#include "platform/thread_tuning.h"

namespace posebridge::platform {

void deferWakeupPreemption() {
#ifdef SCHED_BATCH
  // Linux lets a batch thread never preempt on wake-up; it keeps its normal
  // share of the CPU and needs no privileges.
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

}  // namespace posebridge::platform
