// The poller's timing without the program: on a thread of its own, sleep the
// poll period exactly as the poller does (until the time the last cycle
// ended plus the period), over and over, and record when each sleep ended.
// The benchmark compares the real program's datagram rate with this loop's
// cycle rate, so that the machine's sleep precision cancels out.
//
// Given a port, the same thread also sends one 48-byte datagram to
// 127.0.0.1:PORT every cycle: the least a bridge can do, one thread and one
// wake-up a cycle, which the benchmark takes as the reference for the
// program's CPU time.
//
//   bench_bare_loop SECONDS OUTPUT [PORT]
//
// OUTPUT receives one 64-bit little-endian steady-clock time in nanoseconds
// per cycle.

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "bridge/pose_loop.h"
#include "platform/precise_sleep.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bench_bare_loop SECONDS OUTPUT [PORT]\n");
    return 2;
  }
  const auto length = std::chrono::duration<double>(std::atof(argv[1]));
  std::vector<std::uint64_t> ends;
  ends.reserve(static_cast<std::size_t>(length.count() * 200) + 16);

  namespace asio = boost::asio;
  asio::io_context context;
  std::optional<asio::ip::udp::socket> socket;
  if (argc == 4) {
    const auto port = static_cast<unsigned short>(std::atoi(argv[3]));
    socket.emplace(context);
    socket->open(asio::ip::udp::v4());
    socket->connect({asio::ip::address_v4::loopback(), port});
  }

  std::thread loop([&] {
    posebridge::platform::PreciseSleeper sleeper;
    const std::array<std::uint8_t, 48> datagram{};
    const auto start = std::chrono::steady_clock::now();
    auto cycleEnd = start;
    while (cycleEnd - start < length) {
      sleeper.sleepUntil(cycleEnd + posebridge::kPollPeriod);
      const auto woke = std::chrono::steady_clock::now();
      if (socket) {
        boost::system::error_code ignored;
        socket->send(asio::buffer(datagram), 0, ignored);
      }
      ends.push_back(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(woke.time_since_epoch()).count()));
      cycleEnd = std::chrono::steady_clock::now();
    }
  });
  loop.join();

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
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
