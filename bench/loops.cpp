// The loops that the benchmark holds the program against, each at the poll
// period and timed exactly as the poller times itself (it sleeps until the
// time its last cycle ended plus the period; a cycle that hands its frame
// over ends at the hand-over, before the sender is woken):
//
//   bare  one thread that sleeps and does nothing else: the machine's own
//         cycle rate, which cancels its sleep precision out of the program's
//   one   the same thread also sends one 48-byte datagram per cycle: the
//         least a sender of poses can do
//   two   the least loop of the bridge's shape: the sleeping thread hands
//         each cycle's frame, through a mutex and a condition variable, to a
//         second thread already waiting for it, which sends it; the poller
//         does not wait for the send
//   bridge the program's own poller and sender, on the client library in
//         FOLDER, alone in a process: what our pose path costs without the
//         rest of the program around it
//
//   bench_loops MODE SECONDS OUTPUT [PORT [FOLDER]]
//
// "one", "two" and "bridge" send to 127.0.0.1:PORT. In "one" and "two" the
// first 8 bytes of each datagram are the steady clock's time in nanoseconds
// at which the cycle's sleep ended, little-endian, so that the receiver can
// tell each one's latency; "bridge" sends poses. OUTPUT receives the time
// each cycle's sleep ended, 8 bytes each.

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/pose_loop.h"
#include "bridge/pose_queue.h"
#include "bridge/run_health.h"
#include "bridge/trackir_dll.h"
#include "bridge/udp_link.h"
#include "platform/precise_sleep.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::uint64_t nanoseconds(Clock::time_point t) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

class Sender {
 public:
  Sender(asio::io_context& context, unsigned short port) : socket_(context) {
    socket_.open(asio::ip::udp::v4());
    socket_.connect({asio::ip::address_v4::loopback(), port});
  }
  void send(std::uint64_t stamp) {
    std::array<std::uint8_t, 48> datagram{};
    for (int i = 0; i < 8; ++i) datagram[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    boost::system::error_code ignored;
    socket_.send(asio::buffer(datagram), 0, ignored);
  }

 private:
  asio::ip::udp::socket socket_;
};

// One slot, taken by a sender that waits for it; the poller waits only when
// the sender has not yet taken the last frame.
class HandOver {
 public:
  // Gives the time the frame was handed over, before the sender is woken,
  // as the poller counts its period from there.
  Clock::time_point offer(std::uint64_t frame) {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [&] { return !frame_; });
    frame_ = frame;
    lock.unlock();
    const Clock::time_point handedAt = Clock::now();
    handed_.notify_one();
    return handedAt;
  }
  std::optional<std::uint64_t> take() {
    std::unique_lock lock(mutex_);
    handed_.wait(lock, [&] { return frame_ || closed_; });
    std::optional<std::uint64_t> frame = frame_;
    frame_.reset();
    lock.unlock();
    taken_.notify_one();
    return frame;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    handed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable handed_, taken_;
  std::optional<std::uint64_t> frame_;
  bool closed_ = false;
};

// Sleeps cycle after cycle for `length`, calls `cycle` with the time each
// sleep ended, and gives those times. `cycle` gives the time from which the
// next period counts.
template <typename Cycle>
std::vector<std::uint64_t> pollFor(Clock::duration length, Cycle cycle) {
  std::vector<std::uint64_t> ends;
  ends.reserve(static_cast<std::size_t>(std::chrono::duration<double>(length).count() * 200) + 16);
  posebridge::platform::PreciseSleeper sleeper;
  const auto start = Clock::now();
  auto cycleEnd = start;
  while (cycleEnd - start < length) {
    sleeper.sleepUntil(cycleEnd + posebridge::kPollPeriod);
    const std::uint64_t woke = nanoseconds(Clock::now());
    cycleEnd = cycle(woke);
    ends.push_back(woke);
  }
  return ends;
}

// The program's run, threads and all, as its start sets it up once its
// checks have passed.
std::vector<std::uint64_t> bridgeFor(Clock::duration length, const std::string& port,
                                     const std::string& folder) {
  using namespace posebridge;
  NewTrackIRDLLResult binding = NewTrackIRDLL(0, kTrackIRProfileID, folder);
  if (!binding.dll) {
    std::fprintf(stderr, "%s\n", binding.error.c_str());
    std::exit(1);
  }
  const TrackIRDLL dll = *binding.dll;
  if (std::optional<TrackIRRefusal> refusal = dll.Start()) {
    std::fprintf(stderr, "%s\n", refusalText(*refusal).c_str());
    std::exit(1);
  }
  UdpConnection connection = setupUDPConnection("127.0.0.1", port);
  if (!connection.link) {
    std::fprintf(stderr, "%s\n", connection.error.c_str());
    std::exit(1);
  }
  std::shared_ptr<UdpLink> socket = connection.link;
  PoseQueue queue;
  StopSignal stop;
  RunHealth health(socket->toLoopback());
  // Nobody reads the process list here: that thread is not on the pose
  // path, and the poller's part is the same whatever it found.
  const TrackIRWatch watch;

  std::vector<std::uint64_t> ends;
  ends.reserve(static_cast<std::size_t>(std::chrono::duration<double>(length).count() * 200) + 16);
  std::thread sending([&] { sendDataOverUDP(*socket, queue, health); });
  std::thread polling([&] {
    platform::PreciseSleeper sleeper;
    mainLoop(dll, queue, stop, health, watch,
             [&](Clock::time_point from, std::chrono::nanoseconds period) {
               sleeper.sleepUntil(from + period);
               ends.push_back(nanoseconds(Clock::now()));
             });
  });
  std::this_thread::sleep_for(length);
  stop.raise();
  polling.join();
  sending.join();
  return ends;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 4 ? argv[1] : "";
  const bool sends = mode == "one" || mode == "two";
  if (!(mode == "bare" && argc == 4) && !(sends && argc == 5) && !(mode == "bridge" && argc == 6)) {
    std::fprintf(stderr, "usage: bench_loops bare|one|two|bridge SECONDS OUTPUT [PORT [FOLDER]]\n");
    return 2;
  }
  const auto length = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::atof(argv[2])));
  asio::io_context context;
  std::optional<Sender> sender;
  if (sends) sender.emplace(context, static_cast<unsigned short>(std::atoi(argv[4])));

  std::vector<std::uint64_t> ends;
  if (mode == "bridge") {
    ends = bridgeFor(length, argv[4], argv[5]);
  } else if (mode == "two") {
    HandOver handOver;
    std::thread sending([&] {
      while (std::optional<std::uint64_t> frame = handOver.take()) sender->send(*frame);
    });
    std::thread polling([&] {
      ends = pollFor(length, [&](std::uint64_t woke) { return handOver.offer(woke); });
      handOver.close();
    });
    polling.join();
    sending.join();
  } else {
    // A thread of its own, like the poller, rather than the main thread.
    std::thread polling([&] {
      ends = pollFor(length, [&](std::uint64_t woke) {
        if (sender) sender->send(woke);
        return Clock::now();
      });
    });
    polling.join();
  }

  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  for (std::uint64_t t : ends) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(t >> (8 * i));
    std::fwrite(bytes, 1, sizeof bytes, out);
  }
  std::fclose(out);
  return 0;
}
