#pragma once

// Scheduling hints for the program's own threads.

namespace posebridge::platform {

// Lets the calling thread, when it wakes up, wait for the thread running on
// its CPU to block or use up its turn instead of taking the CPU from it.
// Meant for a thread woken by another one that still has a little work to do
// before it sleeps: the waker is not delayed by the woken thread's work. A
// hint only; where the system has no such setting nothing changes.
void deferWakeupPreemption();

}  // namespace posebridge::platform
