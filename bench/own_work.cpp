// What the program's own code costs per cycle, apart from the system calls
// and wake-ups that any loop of its shape makes: the poller's conversion,
// health record and hand-over time stamp, and the sender's encoding, socket
// seam (its lock and the call through the write) and health count with the
// pose it publishes. Each is
// run many times in a row and timed as a whole, which on a noisy machine is
// far steadier than picking a few hundred nanoseconds out of a cycle that
// costs tens of microseconds.
//
//   bench_own_work [ITERATIONS]
//
// Prints one line per part: "name nanoseconds-per-cycle".

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <system_error>

#include "bridge/pose.h"
#include "bridge/run_health.h"
#include "bridge/trackir_dll.h"
#include "bridge/trackir_watch.h"
#include "bridge/udp_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping or hoisting work whose result is unused.
template <typename T>
void keep(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

template <typename Work>
void timed(const char* name, long iterations, Work work) {
  for (long i = 0; i < iterations / 10; ++i) work(i);  // warm up
  const auto start = Clock::now();
  for (long i = 0; i < iterations; ++i) work(i);
  const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
  std::printf("%s %.1f\n", name, spent.count() / static_cast<double>(iterations));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace posebridge;
  const long iterations = argc > 1 ? std::atol(argv[1]) : 10'000'000;

  TrackIR6DOFData record{};
  for (std::size_t i = 8; i < 32; i += 4) {
    const float value = 1234.5f + static_cast<float>(i);
    std::memcpy(record.bytes + i, &value, sizeof value);
  }
  RunHealth health(true);
  const TrackIRWatch watch;
  const auto now = Clock::now();

  timed("poller", iterations, [&](long i) {
    keep(watch.word());                              // whether TrackIR's process was seen gone
    record.bytes[2] = static_cast<std::uint8_t>(i);  // a new frame signature
    // The cycle's time goes forward, so that health windows close as in a run.
    health.recordFetched(record.GetFrameSignature(), now + std::chrono::microseconds(6 * i));
    FetchedPose frame = fetchedPose(record);
    keep(frame);
    Clock::time_point handedAt = Clock::now();
    keep(handedAt);
  });

  UdpLink link([](std::span<const std::uint8_t> bytes) {
    keep(bytes);
    return std::error_code();
  });
  const FetchedPose fetched = fetchedPose(record);
  timed("sender", iterations, [&](long) {
    PoseDatagram datagram = encodePoseDatagram(fetched.frame);
    UdpLink::Sent sent = link.send(datagram);
    if (!sent.error) health.datagramWritten(fetched);
    keep(sent);
  });
  timed("sender.seam", iterations, [&](long) {
    UdpLink::Sent sent = link.send(std::span<const std::uint8_t>());
    keep(sent);
  });
  timed("clock", iterations, [&](long) {
    Clock::time_point t = Clock::now();
    keep(t);
  });
  return 0;
}
