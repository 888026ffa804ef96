#pragma once

// The two threads of a bridge run: the poller fetches a pose every cycle and
// hands it over; the sender writes each pose as one datagram.

#include <chrono>
#include <functional>

#include "bridge/pose_queue.h"
#include "bridge/run_health.h"
#include "bridge/trackir_dll.h"
#include "bridge/trackir_watch.h"
#include "bridge/udp_link.h"

namespace posebridge {

// One 165th of a second, cut to whole nanoseconds.
inline constexpr std::chrono::nanoseconds kPollPeriod{6'060'606};

// How often a run that waits for TrackIR asks it again.
inline constexpr std::chrono::milliseconds kRetryPeriod{500};

// The poller: until `stop` is raised (tested at the start of each cycle),
// sleeps one period, fetches a record, converts it and offers the frame. It
// also ends when the queue is closed, since nobody will take frames any more,
// and closes the queue when it ends so the sender stops waiting. Each record
// goes into `health`.
//
// A non-zero code from NP_GetData, or TrackIR's process gone from `watch`,
// stops the sending: one "[Info]" line, and `health` tells why. NP_GetData
// is then tried every kRetryPeriod, and once TrackIR's process runs again
// (again, or as another process) the window is unregistered and the client
// registered anew first, until TrackIR answers and the sending goes on. A
// stop cuts the wait short.
void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop, RunHealth& health,
              const TrackIRWatch& watch);

// The same with the sleep given, so that tests can act while the poller
// sleeps. It sleeps `period` counted from `from`: the end of the previous
// hand-over, or the loop's start before the first one.
using PollSleep = std::function<void(std::chrono::steady_clock::time_point from,
                                     std::chrono::nanoseconds period)>;
void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop, RunHealth& health,
              const TrackIRWatch& watch, const PollSleep& sleep,
              std::chrono::nanoseconds retryPeriod = kRetryPeriod);

// The sender: takes frame after frame and writes each as one datagram. On a
// failed write it writes "[Info] Unable to send data over UDP" and ends; it
// also ends when the queue is closed. Either way it closes the queue, which
// releases a poller waiting at its hand-over. What each write did goes into
// `health`.
void sendDataOverUDP(UdpLink& socket, PoseQueue& queue, RunHealth& health);

}  // namespace posebridge
