// The benchmark's receiver: a thread that waits in recvmsg, as opentrack's
// UDP input waits for its next datagram, and keeps for each datagram the
// time the kernel queued it on the socket (SO_TIMESTAMPNS). That time does
// not include the receiver's own wake-up, which on a busy or virtual machine
// can be longer than the whole road of a pose.
//
//   bench_receiver OUTPUT
//
// Binds 127.0.0.1 on a free port, prints "listening on port N", and on
// SIGTERM or SIGINT writes every datagram to OUTPUT: the steady clock's time
// of arrival in nanoseconds (8 bytes), the length (4 bytes), then the bytes,
// integers little-endian.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
  gStop = 1;
}

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The kernel stamps with the real-time clock; the programs stamp with the
// steady one. The difference between the two, read between two steady
// readings, changes only as NTP slews the real-time clock, so one reading
// per datagram is exact to well under a microsecond.
std::int64_t realtimeToSteady() {
  timespec before{}, real{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &after);
  return (nanoseconds(before) + nanoseconds(after)) / 2 - nanoseconds(real);
}

void put(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_receiver OUTPUT\n");
    return 2;
  }
  // No SA_RESTART: the signal must cut the waiting recvmsg short.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("bench_receiver");
    return 1;
  }
  std::printf("listening on port %u\n", ntohs(address.sin_port));
  std::fflush(stdout);

  std::vector<unsigned char> records;
  records.reserve(1 << 22);
  std::array<unsigned char, 2048> buffer;
  alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(timespec))> control;
  while (!gStop) {
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t got = recvmsg(fd, &message, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::perror("recvmsg");
      return 1;
    }
    std::int64_t arrival = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        arrival = nanoseconds(stamp) + realtimeToSteady();
      }
    }
    put(records, static_cast<std::uint64_t>(arrival), 8);
    put(records, static_cast<std::uint64_t>(got), 4);
    records.insert(records.end(), buffer.begin(), buffer.begin() + got);
  }

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fwrite(records.data(), 1, records.size(), out);
  std::fclose(out);
  return 0;
}
