// What the lookup of who listens at the destination costs on Linux, where it
// reads every process's descriptors: with 500 more processes than the
// machine had, two of them sharing the port as two opentracks would. The
// page asks for it at most every 2 s, and never on the pose path.
//
//   bench_listeners [PROCESSES] [LOOKUPS]
//
// Prints one line: "listeners-lookup processes=N lookups=N median_ms=M
// p90_ms=P max_ms=X found=F", F being how many listeners the last lookup
// named (2 when all is well).

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/udp_listeners.h"

namespace {

int sharedSocket(unsigned short port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("bench_listeners: bind");
    std::exit(1);
  }
  return s;
}

unsigned short portOf(int s) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace posebridge::platform;
  const int processes = argc > 1 ? std::atoi(argv[1]) : 500;
  const int lookups = argc > 2 ? std::atoi(argv[2]) : 50;

  const int first = sharedSocket(0);
  const unsigned short port = portOf(first);
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    pid_t child = fork();
    if (child < 0) {
      std::perror("bench_listeners: fork");
      break;
    }
    if (child == 0) {
      // The first child holds the second socket; the others only sleep.
      close(first);
      if (i == 0) sharedSocket(port);
      for (;;) pause();
    }
    children.push_back(child);
  }

  const IpAddress loopback = IpAddress::v4({127, 0, 0, 1});
  std::vector<double> spent;
  std::size_t found = 0;
  for (int i = 0; i < lookups; ++i) {
    const auto start = std::chrono::steady_clock::now();
    UdpListenersLookup lookup = udpListeners(loopback, port);
    spent.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    found = lookup.listeners.size();
  }
  for (pid_t child : children) kill(child, SIGKILL);
  for (pid_t child : children) waitpid(child, nullptr, 0);

  std::sort(spent.begin(), spent.end());
  auto at = [&](double share) {
    return spent[static_cast<std::size_t>(share * (spent.size() - 1))];
  };
  std::printf(
      "listeners-lookup processes=%zu lookups=%d median_ms=%.2f p90_ms=%.2f max_ms=%.2f "
      "found=%zu\n",
      children.size(), lookups, at(0.5), at(0.9), spent.back(), found);
  return found == 2 ? 0 : 1;
}
