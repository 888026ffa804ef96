// The poller while TrackIR stops answering, closes or comes back: against a
// client library of the test's own, whose entry points log their calls and
// answer the codes that the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/pose_loop.h"

namespace posebridge {
namespace {

using namespace std::chrono_literals;

struct ScriptedTrackIR {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::deque<std::int32_t> requestDataCodes;  // answered in turn, then 0
  std::atomic<std::int32_t> getDataCode{0};
  std::atomic<int> frames{0};

  void log(const char* call) {
    std::lock_guard lock(mutex);
    calls.emplace_back(call);
  }
  std::vector<std::string> callsSince(std::size_t from) {
    std::lock_guard lock(mutex);
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())), calls.end()};
  }
  std::size_t callCount() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};
ScriptedTrackIR* gTrackIR = nullptr;

std::int32_t getData(void* record) {
  gTrackIR->log("NP_GetData");
  if (std::int32_t code = gTrackIR->getDataCode.load()) return code;
  // A new frame at every call, its number as the signature.
  const auto signature = static_cast<std::uint16_t>(++gTrackIR->frames);
  std::memcpy(static_cast<unsigned char*>(record) + 2, &signature, sizeof signature);
  return 0;
}
std::int32_t registerWindow(void*) {
  gTrackIR->log("NP_RegisterWindowHandle");
  return 7;  // not examined, whatever it says
}
std::int32_t unregisterWindow() {
  gTrackIR->log("NP_UnregisterWindowHandle");
  return 0;
}
std::int32_t requestData(unsigned short) {
  gTrackIR->log("NP_RequestData");
  std::lock_guard lock(gTrackIR->mutex);
  if (gTrackIR->requestDataCodes.empty()) return 0;
  const std::int32_t code = gTrackIR->requestDataCodes.front();
  gTrackIR->requestDataCodes.pop_front();
  return code;
}
std::int32_t registerProfile(unsigned short) {
  gTrackIR->log("NP_RegisterProgramProfileID");
  return 0;
}
std::int32_t stopCursor() {
  gTrackIR->log("NP_StopCursor");
  return 0;
}
std::int32_t startTransmission() {
  gTrackIR->log("NP_StartDataTransmission");
  return 0;
}

template <typename Function>
std::uintptr_t entry(Function* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

const std::vector<std::string> kRegistration = {
    "NP_UnregisterWindowHandle",   "NP_RegisterWindowHandle", "NP_RequestData",
    "NP_RegisterProgramProfileID", "NP_StopCursor",           "NP_StartDataTransmission"};

// A running poller on the scripted library, and a sender of the test's own
// that takes every frame and keeps its signature.
class Reconnect : public testing::Test {
 protected:
  void SetUp() override {
    gTrackIR = &trackIR;
    dll.NP_GetData_api = entry(&getData);
    dll.NP_RegisterWindowHandle_api = entry(&registerWindow);
    dll.NP_UnregisterWindowHandle_api = entry(&unregisterWindow);
    dll.NP_RequestData_api = entry(&requestData);
    dll.NP_RegisterProgramProfileID_api = entry(&registerProfile);
    dll.NP_StopCursor_api = entry(&stopCursor);
    dll.NP_StartDataTransmission_api = entry(&startTransmission);
    watch.observe({4242});  // the TrackIR that the start registered with
    testing::internal::CaptureStdout();
    capturing = true;
  }

  void TearDown() override {
    console();
    gTrackIR = nullptr;
  }

  void start(std::chrono::nanoseconds retryPeriod = 1ms) {
    sender = std::thread([this] {
      while (std::optional<FetchedPose> fetched = queue.take()) {
        std::lock_guard lock(takenMutex);
        taken.push_back(fetched->frameSignature);
      }
    });
    poller = std::async(std::launch::async, [this, retryPeriod] {
      mainLoop(
          dll, queue, stop, health, watch,
          [](std::chrono::steady_clock::time_point, std::chrono::nanoseconds) {}, retryPeriod);
    });
  }

  // Ends the poller and the sender; whether the poller ended within
  // `patience`.
  bool end(std::chrono::seconds patience = 30s) {
    if (!poller.valid()) return true;
    stop.raise();
    queue.close();
    const bool ended = poller.wait_for(patience) == std::future_status::ready;
    if (ended) poller.get();
    sender.join();
    return ended;
  }

  // The console's lines of the whole run.
  std::string console() {
    end();
    if (capturing) lines = testing::internal::GetCapturedStdout();
    capturing = false;
    return lines;
  }

  // Waits until `holds`; false when it never did. Not a measure of speed:
  // the poller's waits here last a millisecond.
  bool eventually(const std::function<bool()>& holds) {
    for (int i = 0; i < 20'000; ++i) {
      if (holds()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool reconnecting() {
    return eventually([&] { return health.read().reconnect.has_value(); });
  }
  // Waits for `more` frames beyond those taken so far.
  bool framesFlow(std::size_t more = 3) {
    const std::size_t now = takenCount();
    return eventually([&] { return takenCount() >= now + more; });
  }
  std::size_t takenCount() {
    std::lock_guard lock(takenMutex);
    return taken.size();
  }

  // Every record became exactly one frame, in order: none was sent twice,
  // none while TrackIR did not answer, none lost.
  void expectEachRecordOnce() {
    std::lock_guard lock(takenMutex);
    for (std::size_t i = 0; i < taken.size(); ++i)
      ASSERT_EQ(taken[i], static_cast<std::uint16_t>(i + 1)) << "frame " << i;
  }

  ScriptedTrackIR trackIR;
  TrackIRDLL dll;
  TrackIRWatch watch;
  PoseQueue queue;
  RunHealth health;
  StopSignal stop;
  std::future<void> poller;
  std::thread sender;
  std::mutex takenMutex;
  std::vector<std::uint16_t> taken;
  bool capturing = false;
  std::string lines;
};

TEST_F(Reconnect, ACodeStopsTheSendingUntilTrackIRAnswersAgain) {
  start();
  ASSERT_TRUE(framesFlow());
  trackIR.getDataCode = 5;
  ASSERT_TRUE(reconnecting());
  const RunHealthReading waiting = health.read();
  EXPECT_EQ(waiting.trackir, TrackIRState::reconnecting);
  EXPECT_EQ(waiting.reconnect, (ReconnectReason{false, 5}));
  // Asked again and again meanwhile, and only that: TrackIR still runs.
  const std::size_t asked = trackIR.callCount();
  ASSERT_TRUE(eventually([&] { return trackIR.callCount() > asked + 3; }));

  trackIR.getDataCode = 0;
  ASSERT_TRUE(framesFlow());
  const RunHealthReading answering = health.read();
  EXPECT_FALSE(answering.reconnect);
  EXPECT_EQ(answering.trackir, TrackIRState::fresh);
  EXPECT_EQ(console(),
            "[Info] TrackIR stopped answering (error 5: NP_ERR_NO_DATA): Posebridge reconnects "
            "when TrackIR is back\n"
            "[OK] TrackIR answers again\n");
  expectEachRecordOnce();
  for (const std::string& call : trackIR.callsSince(0)) EXPECT_EQ(call, "NP_GetData");
}

TEST_F(Reconnect, TrackIRGoneIsNotAskedUntilItRunsAndThenRegistersAgain) {
  start();
  ASSERT_TRUE(framesFlow());
  watch.observe({});
  ASSERT_TRUE(reconnecting());
  EXPECT_EQ(health.read().reconnect, (ReconnectReason{true, 0}));
  const std::size_t gone = trackIR.callCount();
  std::this_thread::sleep_for(50ms);  // fifty tries' time
  EXPECT_EQ(trackIR.callCount(), gone) << "the library was called while TrackIR was gone";

  watch.observe({5000});
  ASSERT_TRUE(framesFlow());
  std::vector<std::string> expected = kRegistration;
  expected.push_back("NP_GetData");
  std::vector<std::string> calls = trackIR.callsSince(gone);
  calls.resize(std::min(calls.size(), expected.size()));
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(health.read().reconnect);
  EXPECT_EQ(console(),
            "[Info] TrackIR 5 is not running: Posebridge reconnects when it starts\n"
            "[OK] TrackIR answers again\n");
  expectEachRecordOnce();
}

TEST_F(Reconnect, ARefusedRegistrationIsOneMoreTry) {
  start();
  ASSERT_TRUE(framesFlow());
  watch.observe({});
  ASSERT_TRUE(reconnecting());
  const std::size_t gone = trackIR.callCount();
  {
    std::lock_guard lock(trackIR.mutex);
    trackIR.requestDataCodes = {1, 1};
  }
  watch.observe({5000});
  ASSERT_TRUE(framesFlow());
  // Twice up to the refused data request, then the whole registration.
  std::vector<std::string> expected;
  for (int i = 0; i < 2; ++i)
    expected.insert(expected.end(), kRegistration.begin(), kRegistration.begin() + 3);
  expected.insert(expected.end(), kRegistration.begin(), kRegistration.end());
  expected.push_back("NP_GetData");
  std::vector<std::string> calls = trackIR.callsSince(gone);
  calls.resize(std::min(calls.size(), expected.size()));
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(console(),
            "[Info] TrackIR 5 is not running: Posebridge reconnects when it starts\n"
            "[OK] TrackIR answers again\n");
  expectEachRecordOnce();
}

TEST_F(Reconnect, ARefusalWhileWaitingIsWhatTheHealthTells) {
  start();
  ASSERT_TRUE(framesFlow());
  watch.observe({});
  ASSERT_TRUE(reconnecting());
  {
    std::lock_guard lock(trackIR.mutex);
    trackIR.requestDataCodes.assign(1'000'000, 4);
  }
  watch.observe({5000});
  EXPECT_TRUE(eventually([&] { return health.read().reconnect == ReconnectReason{false, 4}; }));
  {
    std::lock_guard lock(trackIR.mutex);
    trackIR.requestDataCodes.clear();
  }
  ASSERT_TRUE(framesFlow());
  expectEachRecordOnce();
}

TEST_F(Reconnect, AnotherTrackIRProcessIsRegisteredWithWithoutAPause) {
  start();
  ASSERT_TRUE(framesFlow());
  const std::size_t before = trackIR.callCount();
  // Closed and opened again between two readings of the process list.
  watch.observe({5000});
  ASSERT_TRUE(eventually([&] {
    std::vector<std::string> calls = trackIR.callsSince(before);
    return std::find(calls.begin(), calls.end(), "NP_StartDataTransmission") != calls.end();
  }));
  ASSERT_TRUE(framesFlow());
  std::vector<std::string> calls = trackIR.callsSince(before);
  // Cycles under way when the watch changed may have fetched first.
  calls.erase(calls.begin(), std::find(calls.begin(), calls.end(), kRegistration.front()));
  calls.resize(std::min(calls.size(), kRegistration.size() + 1));
  std::vector<std::string> expected = kRegistration;
  expected.push_back("NP_GetData");
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(health.read().reconnect);
  EXPECT_EQ(console(), "") << "the sending never stopped";
  expectEachRecordOnce();
}

TEST_F(Reconnect, AStopDuringTheWaitEndsItAtOnce) {
  // A wait that the stop did not cut short would outlast end()'s patience.
  start(std::chrono::minutes(1));
  ASSERT_TRUE(framesFlow());
  trackIR.getDataCode = 1;
  ASSERT_TRUE(reconnecting());
  EXPECT_TRUE(end()) << "the poller still waits for TrackIR after the stop";
  EXPECT_EQ(console(),
            "[Info] TrackIR stopped answering (error 1: NP_ERR_DEVICE_NOT_PRESENT): Posebridge "
            "reconnects when TrackIR is back\n");
}

}  // namespace
}  // namespace posebridge
