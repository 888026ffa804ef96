#include "bridge/pose_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "sim_env.h"
#include "udp_test_socket.h"

namespace posebridge {
namespace {

using namespace std::chrono_literals;

FetchedPose frameWithX(double x) {
  FetchedPose fetched;
  fetched.frame.values[0] = x;
  return fetched;
}

// TrackIR's process as a watcher that has found nothing amiss sees it.
const TrackIRWatch kTrackIRRuns;

// A stand-in NP_GetData inside the test: counts its calls, puts the count in
// raw x and can raise a stop signal from inside the call, that is after the
// poller's stop check of the same cycle.
std::atomic<int> gGetDataCalls{0};
StopSignal* gRaiseOnFirstCall = nullptr;

std::int32_t countingGetData(void* record) {
  int call = ++gGetDataCalls;
  float x = static_cast<float>(call) * 327.55f;
  std::memcpy(static_cast<unsigned char*>(record) + 20, &x, sizeof x);
  if (call == 1 && gRaiseOnFirstCall != nullptr) gRaiseOnFirstCall->raise();
  return 0;
}

TrackIRDLL countingBinding() {
  TrackIRDLL dll;
  dll.NP_GetData_api = reinterpret_cast<std::uintptr_t>(&countingGetData);
  return dll;
}

class PoseLoop : public testing::Test {
 protected:
  void SetUp() override {
    gGetDataCalls = 0;
    gRaiseOnFirstCall = nullptr;
  }
};

TEST(PoseQueue, OfferWaitsUntilTheFrameIsTaken) {
  PoseQueue queue;
  std::atomic<bool> delivered{false};
  std::thread poller([&] {
    EXPECT_TRUE(queue.offer(frameWithX(2.5)));
    delivered = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(delivered) << "the queue held a frame of its own";
  std::optional<FetchedPose> frame = queue.take();
  poller.join();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frame.x(), 2.5);
  EXPECT_TRUE(delivered);
}

TEST(PoseQueue, CloseReleasesBothSides) {
  PoseQueue takeSide;
  std::thread sender([&] { EXPECT_FALSE(takeSide.take()); });
  std::this_thread::sleep_for(20ms);
  takeSide.close();
  sender.join();

  PoseQueue offerSide;
  std::thread poller([&] { EXPECT_FALSE(offerSide.offer(frameWithX(1))); });
  std::this_thread::sleep_for(20ms);
  offerSide.close();
  poller.join();
  // Once closed, nothing waits any more.
  EXPECT_FALSE(offerSide.offer(frameWithX(1)));
  EXPECT_FALSE(offerSide.take());
}

TEST_F(PoseLoop, StopAfterTheCheckStillHandsOverThatCycleFrame) {
  PoseQueue queue;
  RunHealth health;
  StopSignal stop;
  gRaiseOnFirstCall = &stop;
  TrackIRDLL dll = countingBinding();
  std::thread poller([&] { mainLoop(dll, queue, stop, health, kTrackIRRuns); });
  std::optional<FetchedPose> frame = queue.take();
  ASSERT_TRUE(frame) << "the frame of the cycle in which the stop came was lost";
  EXPECT_EQ(frame->frame.x(), 1.0);
  // The next stop check ends the poller, which closes the queue behind it.
  EXPECT_FALSE(queue.take());
  poller.join();
  EXPECT_EQ(gGetDataCalls, 1);
}

TEST_F(PoseLoop, StopRaisedDuringTheSleepLetsOneMoreFrameThrough) {
  PoseQueue queue;
  RunHealth health;
  StopSignal stop;
  TrackIRDLL dll = countingBinding();
  int sleeps = 0;
  auto sleep = [&](std::chrono::steady_clock::time_point, std::chrono::nanoseconds period) {
    EXPECT_EQ(period.count(), 6'060'606);
    if (++sleeps == 2) stop.raise();
  };
  std::thread poller([&] { mainLoop(dll, queue, stop, health, kTrackIRRuns, sleep); });
  std::optional<FetchedPose> first = queue.take();
  std::optional<FetchedPose> second = queue.take();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second) << "the record fetched after a stop in the sleep was not handed over";
  EXPECT_EQ(first->frame.x(), 1.0);
  EXPECT_EQ(second->frame.x(), 2.0);
  EXPECT_FALSE(queue.take());  // the next stop check ended the poller
  poller.join();
  EXPECT_EQ(gGetDataCalls, 2);
  EXPECT_EQ(sleeps, 2);
}

TEST_F(PoseLoop, RaisedStopEndsBeforeAnyFetch) {
  PoseQueue queue;
  RunHealth health;
  StopSignal stop;
  stop.raise();
  mainLoop(countingBinding(), queue, stop, health, kTrackIRRuns);
  EXPECT_EQ(gGetDataCalls, 0);
  EXPECT_FALSE(queue.take());
}

TEST_F(PoseLoop, PollerIsReleasedWhenTheSenderHasEnded) {
  PoseQueue queue;
  RunHealth health;
  StopSignal stop;
  TrackIRDLL dll = countingBinding();
  std::thread poller([&] { mainLoop(dll, queue, stop, health, kTrackIRRuns); });
  ASSERT_TRUE(queue.take());
  queue.close();  // what an ended sender does
  poller.join();  // would hang if the poller stayed at its hand-over
  EXPECT_FALSE(stop.raised());
}

TEST(SendDataOverUDP, WritesEachFrameThenEndsOnceOnAFailedWrite) {
  UdpTestSocket receiver;
  std::shared_ptr<UdpLink> link = setupUDPConnection("127.0.0.1", receiver.port()).link;
  ASSERT_TRUE(link);
  testing::internal::CaptureStdout();
  PoseQueue queue;
  RunHealth health;
  std::thread sender([&] { sendDataOverUDP(*link, queue, health); });

  for (double x : {1.0, -0.0, 180.0}) {
    ASSERT_TRUE(queue.offer(frameWithX(x)));
    auto datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    PoseDatagram expected = encodePoseDatagram(frameWithX(x).frame);
    EXPECT_EQ(*datagram, std::vector<unsigned char>(expected.begin(), expected.end()));
  }

  link->close();                              // what the bridge stop does
  EXPECT_TRUE(queue.offer(frameWithX(2.0)));  // taken, but the write fails
  sender.join();
  EXPECT_FALSE(queue.offer(frameWithX(3.0))) << "a poller would wait here for good";
  EXPECT_FALSE(receiver.receive(100)) << "a datagram left after the socket was closed";
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Info] Unable to send data over UDP\n");
}

// Stand-ins for the socket's write of one datagram. Each keeps the
// datagrams that left.
struct WriteLog {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> written;
  int calls = 0;
};

// The system's own code for each failure (errno, or the Winsock code on
// Windows), as Asio names them on either system.
std::error_code systemError(int code) {
  return {code, std::system_category()};
}
namespace codes = boost::asio::error;

// Nothing listens at the destination, as Linux tells it: each datagram that
// leaves draws a refusal, which the next write takes instead of leaving.
UdpLink::Write nobodyListening(WriteLog& log) {
  return [&log, pending = false](std::span<const std::uint8_t> bytes) mutable {
    std::lock_guard lock(log.mutex);
    ++log.calls;
    if (std::exchange(pending, false)) return systemError(codes::connection_refused);
    log.written.emplace_back(bytes.begin(), bytes.end());
    pending = true;
    return std::error_code();
  };
}

// Writes `good` datagrams, then fails every write with `error`.
UdpLink::Write failingAfter(WriteLog& log, int good, std::error_code error) {
  return [&log, good, error](std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(log.mutex);
    if (++log.calls > good) return error;
    log.written.emplace_back(bytes.begin(), bytes.end());
    return std::error_code();
  };
}

std::vector<std::uint8_t> datagramWithX(double x) {
  PoseDatagram datagram = encodePoseDatagram(frameWithX(x).frame);
  return {datagram.begin(), datagram.end()};
}

TEST(SendDataOverUDP, NobodyListeningIsPassedOverAndEveryFrameLeaves) {
  WriteLog log;
  UdpLink link(nobodyListening(log));
  PoseQueue queue;
  RunHealth health;
  testing::internal::CaptureStdout();
  std::thread sender([&] { sendDataOverUDP(link, queue, health); });
  std::vector<std::vector<std::uint8_t>> expected;
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(queue.offer(frameWithX(i))) << "the sender ended at frame " << i;
    expected.push_back(datagramWithX(i));
  }
  queue.close();  // the sender finishes the frame it has, then ends
  sender.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(log.written, expected) << "a frame was lost with the refusal its write took";
  RunHealthReading reading = health.read();
  EXPECT_EQ(reading.receiver, ReceiverState::notListening);
  EXPECT_FALSE(reading.senderEnded);
}

TEST(UdpLink, RefusedAgainOnTheSecondTryIsPassedOverWithoutMoreTries) {
  WriteLog log;
  UdpLink link(failingAfter(log, 0, systemError(codes::connection_refused)));
  for (int i = 0; i < 3; ++i) {
    UdpLink::Sent sent = link.send(datagramWithX(1));
    EXPECT_FALSE(sent.error);
    EXPECT_TRUE(sent.noListener);
  }
  EXPECT_EQ(log.calls, 6) << "one more try per datagram, no more";
}

TEST(SendDataOverUDP, AnyOtherFailedWriteEndsTheSenderWithOneLine) {
  const std::error_code failures[] = {
      systemError(codes::network_unreachable), systemError(codes::host_unreachable),
      systemError(codes::message_size),        systemError(codes::access_denied),
      systemError(codes::no_buffer_space),
      // A reset ends the sender on Linux, yet only says that nobody listens
      // on Windows: the UdpErrors tests of each system hold that.
  };
  for (const std::error_code& failure : failures) {
    SCOPED_TRACE(failure.message());
    WriteLog log;
    UdpLink link(failingAfter(log, 2, failure));
    PoseQueue queue;
    RunHealth health;
    testing::internal::CaptureStdout();
    std::thread sender([&] { sendDataOverUDP(link, queue, health); });
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(queue.offer(frameWithX(i)));
    sender.join();  // ends by itself
    EXPECT_FALSE(queue.offer(frameWithX(4))) << "a poller would wait here for good";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Info] Unable to send data over UDP\n");
    EXPECT_EQ(log.calls, 3) << "the failed write was tried again";
    EXPECT_EQ(log.written.size(), 2u);
    RunHealthReading reading = health.read();
    EXPECT_TRUE(reading.senderEnded);
    EXPECT_EQ(reading.senderError,
              platform::errorText(static_cast<unsigned long>(failure.value())));
    EXPECT_EQ(reading.receiver, ReceiverState::unknown);
  }
}

TEST(PollerAndSender, StandInPoseArrivesAsExactBytes) {
  NewTrackIRDLLResult binding = NewTrackIRDLL(0, 3750, simFolder("trackir"));
  ASSERT_TRUE(binding.dll) << binding.error;
  UdpTestSocket receiver;
  std::shared_ptr<UdpLink> link = setupUDPConnection("127.0.0.1", receiver.port()).link;
  ASSERT_TRUE(link);
  PoseQueue queue;
  RunHealth health;
  StopSignal stop;
  std::thread sender([&] { sendDataOverUDP(*link, queue, health); });
  std::thread poller([&] { mainLoop(*binding.dll, queue, stop, health, kTrackIRRuns); });

  // kSimRaw: x 327.55, y 100, z -0, yaw 16383, pitch 100, roll -0.
  const std::vector<unsigned char> expected = {
      0, 0, 0, 0,    0,    0,    0xF0, 0x3F,  // 1.0
      0, 0, 0, 0,    0xFC, 0x89, 0xD3, 0x3F,  // 0.3052968978881836
      0, 0, 0, 0,    0,    0,    0,    0x80,  // -0.0
      0, 0, 0, 0,    0,    0x80, 0x66, 0x40,  // 180.0
      0, 0, 0, 0x60, 0x46, 0x94, 0xF1, 0x3F,  // 1.098699927330017
      0, 0, 0, 0,    0,    0,    0,    0x80,  // -0.0
  };
  for (int i = 0; i < 3; ++i) {
    auto datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, expected);
  }
  stop.raise();
  link->close();
  poller.join();
  sender.join();
}

}  // namespace
}  // namespace posebridge
