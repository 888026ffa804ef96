#include "bridge/pose_loop.h"

#include "base/log.h"
#include "platform/error.h"
#include "platform/precise_sleep.h"

namespace posebridge {
namespace {

// The system's own words, as the console and the page show its errors
// elsewhere.
std::string reasonOf(const std::error_code& error) {
  if (error.category() == std::system_category())
    return platform::errorText(static_cast<unsigned long>(error.value()));
  return error.message();
}

}  // namespace

void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop, RunHealth& health) {
  platform::PreciseSleeper sleeper;
  mainLoop(dll, queue, stop, health,
           [&](std::chrono::steady_clock::time_point from, std::chrono::nanoseconds period) {
             sleeper.sleepUntil(from + period);
           });
}

void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop, RunHealth& health,
              const PollSleep& sleep) {
  // The stop test comes before the sleep, so a stop raised while sleeping
  // still lets one more record through. The period counts from the
  // hand-over: the sender it wakes may take this thread's CPU for a moment,
  // and that moment must not stretch the cycle.
  auto handedAt = std::chrono::steady_clock::now();
  while (!stop.raised()) {
    sleep(handedAt, kPollPeriod);
    TrackIR6DOFData record = dll.NP_GetData();
    health.recordFetched(record.GetFrameSignature(), handedAt);
    if (!queue.offer(poseFromRecord(record), &handedAt)) break;
  }
  queue.close();
}

void sendDataOverUDP(UdpLink& socket, PoseQueue& queue, RunHealth& health) {
  while (std::optional<PoseFrame> frame = queue.take()) {
    PoseDatagram datagram = encodePoseDatagram(*frame);
    UdpLink::Sent sent = socket.send(datagram);
    if (sent.noListener) health.noListenerReported();
    if (sent.error) {
      health.senderEnded(reasonOf(sent.error));
      consoleLine("[Info] Unable to send data over UDP");
      break;
    }
    health.datagramWritten();
  }
  queue.close();
}

}  // namespace posebridge
