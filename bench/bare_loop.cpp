// The poller's timing without the poller: on a thread of its own, sleep the
// poll period the same way, over and over, and record when each sleep ended.
// The benchmark compares the real program's datagram rate with this loop's
// cycle rate, so that the machine's sleep precision cancels out.
//
//   bench_bare_loop SECONDS OUTPUT
//
// OUTPUT receives one 64-bit little-endian steady-clock time in nanoseconds
// per cycle.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bridge/pose_loop.h"
#include "platform/precise_sleep.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_bare_loop SECONDS OUTPUT\n");
    return 2;
  }
  const auto length = std::chrono::duration<double>(std::atof(argv[1]));
  std::vector<std::uint64_t> ends;
  ends.reserve(static_cast<std::size_t>(length.count() * 200) + 16);

  std::thread loop([&] {
    posebridge::platform::PreciseSleeper sleeper;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < length) {
      sleeper.sleep(posebridge::kPollPeriod);
      ends.push_back(
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count()));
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
