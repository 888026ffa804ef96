#include "bridge/pose_loop.h"

#include "base/log.h"
#include "platform/precise_sleep.h"

namespace posebridge {

void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop) {
  platform::PreciseSleeper sleeper;
  mainLoop(dll, queue, stop,
           [&](std::chrono::steady_clock::time_point from, std::chrono::nanoseconds period) {
             sleeper.sleepUntil(from + period);
           });
}

void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop,
              const PollSleep& sleep) {
  // The stop test comes before the sleep, so a stop raised while sleeping
  // still lets one more record through. The period counts from the
  // hand-over: the sender it wakes may take this thread's CPU for a moment,
  // and that moment must not stretch the cycle.
  auto handedAt = std::chrono::steady_clock::now();
  while (!stop.raised()) {
    sleep(handedAt, kPollPeriod);
    TrackIR6DOFData record = dll.NP_GetData();
    if (!queue.offer(poseFromRecord(record), &handedAt)) break;
  }
  queue.close();
}

void sendDataOverUDP(UdpLink& socket, PoseQueue& queue) {
  while (std::optional<PoseFrame> frame = queue.take()) {
    PoseDatagram datagram = encodePoseDatagram(*frame);
    if (!socket.send(datagram)) {
      consoleLine("[Info] Unable to send data over UDP");
      break;
    }
  }
  queue.close();
}

}  // namespace posebridge
