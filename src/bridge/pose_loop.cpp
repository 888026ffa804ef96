#include "bridge/pose_loop.h"

#include <optional>
#include <string>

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

ReconnectReason answered(std::uintptr_t code) {
  // The library's codes are 32-bit; the result word's upper half is clear.
  return {false, static_cast<std::uint32_t>(code)};
}

std::string reconnectLine(const ReconnectReason& reason) {
  if (reason.notRunning)
    return "[Info] TrackIR 5 is not running: Posebridge reconnects when it starts";
  return "[Info] TrackIR stopped answering (error " + std::to_string(reason.code) + ": " +
         std::string(npResultName(reason.code)) + "): Posebridge reconnects when TrackIR is back";
}

// A TrackIR that was closed and opened again knows nothing of this client:
// the run registers anew, as its start did, after it let go of its window.
std::optional<ReconnectReason> registerAgain(const TrackIRDLL& dll) {
  dll.NP_UnregisterWindowHandle();
  if (std::optional<TrackIRRefusal> refusal = dll.registerClient()) return answered(refusal->code);
  return std::nullopt;
}

// The run's wait for TrackIR, once it stopped sending for `reason`. Gives
// true once NP_GetData has filled `record` again, false on a stop.
bool awaitTrackIR(const TrackIRDLL& dll, const StopSignal& stop, RunHealth& health,
                  const TrackIRWatch& watch, TrackIRWatch::Word& seen, ReconnectReason reason,
                  bool mustRegister, std::chrono::nanoseconds retryPeriod,
                  TrackIR6DOFData& record) {
  consoleLine(reconnectLine(reason));
  health.waitingForTrackIR(reason);
  auto tell = [&](ReconnectReason now) {
    if (now == reason) return;
    reason = now;
    health.waitingForTrackIR(reason);
  };
  while (!stop.waitFor(retryPeriod)) {
    const TrackIRWatch::Word word = watch.word();
    if (word != seen) {
      seen = word;
      mustRegister = true;
    }
    if (TrackIRWatch::gone(word)) {
      tell({true, 0});
      continue;
    }
    if (mustRegister) {
      if (std::optional<ReconnectReason> refused = registerAgain(dll)) {
        tell(*refused);
        continue;
      }
      mustRegister = false;
    }
    if (std::uintptr_t code = dll.NP_GetData(record)) {
      tell(answered(code));
      continue;
    }
    health.trackIRAnswers();
    consoleLine("[OK] TrackIR answers again");
    return true;
  }
  return false;
}

}  // namespace

void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop, RunHealth& health,
              const TrackIRWatch& watch) {
  platform::PreciseSleeper sleeper;
  mainLoop(dll, queue, stop, health, watch,
           [&](std::chrono::steady_clock::time_point from, std::chrono::nanoseconds period) {
             sleeper.sleepUntil(from + period);
           });
}

void mainLoop(const TrackIRDLL& dll, PoseQueue& queue, const StopSignal& stop, RunHealth& health,
              const TrackIRWatch& watch, const PollSleep& sleep,
              std::chrono::nanoseconds retryPeriod) {
  // The stop test comes before the sleep, so a stop raised while sleeping
  // still lets one more record through. The period counts from the
  // hand-over: the sender it wakes may take this thread's CPU for a moment,
  // and that moment must not stretch the cycle.
  auto handedAt = std::chrono::steady_clock::now();
  TrackIRWatch::Word seen = watch.word();
  TrackIR6DOFData record;
  while (!stop.raised()) {
    sleep(handedAt, kPollPeriod);
    // While TrackIR is fine, the whole cost of minding it is this load and
    // the test of the code below.
    std::optional<ReconnectReason> silent;
    bool mustRegister = false;
    if (const TrackIRWatch::Word word = watch.word(); word != seen) {
      seen = word;
      if (TrackIRWatch::gone(word)) {
        silent = ReconnectReason{true, 0};
      } else {
        // Another TrackIR process than the one this client registered with.
        silent = registerAgain(dll);
      }
      mustRegister = silent.has_value();
    }
    if (!silent) {
      if (std::uintptr_t code = dll.NP_GetData(record)) silent = answered(code);
    }
    if (silent) {
      if (!awaitTrackIR(dll, stop, health, watch, seen, *silent, mustRegister, retryPeriod, record))
        break;
      // The cycles count on from here, not from before the wait.
      handedAt = std::chrono::steady_clock::now();
    }
    health.recordFetched(record.GetFrameSignature(), handedAt);
    if (!queue.offer(fetchedPose(record), &handedAt)) break;
  }
  queue.close();
}

void sendDataOverUDP(UdpLink& socket, PoseQueue& queue, RunHealth& health) {
  while (std::optional<FetchedPose> fetched = queue.take()) {
    PoseDatagram datagram = encodePoseDatagram(fetched->frame);
    UdpLink::Sent sent = socket.send(datagram);
    if (sent.noListener) health.noListenerReported();
    if (sent.error) {
      health.senderEnded(reasonOf(sent.error));
      consoleLine("[Info] Unable to send data over UDP");
      break;
    }
    health.datagramWritten(*fetched);
  }
  queue.close();
}

}  // namespace posebridge
