#include "platform/udp_listeners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The Linux lookup against real sockets of real processes.

namespace posebridge::platform {
namespace {

const IpAddress kLoopback4 = IpAddress::v4({127, 0, 0, 1});

IpAddress v6(const char* text) {
  IpAddress address;
  EXPECT_EQ(inet_pton(AF_INET6, text, address.bytes.data()), 1) << text;
  return address;
}

// A child that binds a UDP socket with address sharing, as opentrack does,
// under a name of its own, and sleeps until it is killed.
class SharingListener {
 public:
  SharingListener(const char* name, int family, unsigned short port) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      prctl(PR_SET_NAME, name);
      int s = socket(family, SOCK_DGRAM, 0);
      int on = 1, off = 0;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      int rc;
      if (family == AF_INET6) {
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        rc = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        rc = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
      unsigned short got =
          ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      if (rc != 0) got = 0;
      if (write(ready[1], &got, sizeof got) != sizeof got) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    if (read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(ready[0]);
  }
  ~SharingListener() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SharingListener(const SharingListener&) = delete;
  SharingListener& operator=(const SharingListener&) = delete;

  long pid() const { return pid_; }
  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

TEST(UdpListeners, TwoProcessesSharingThePortAreBothNamed) {
  SharingListener opentrack("opentrack.exe", AF_INET6, 0);
  ASSERT_NE(opentrack.port(), 0) << "the first bind failed";
  SharingListener other("other-listener", AF_INET, opentrack.port());
  ASSERT_EQ(other.port(), opentrack.port()) << "the second bind did not share the port";

  UdpListenersLookup found = udpListeners(kLoopback4, opentrack.port());
  ASSERT_FALSE(found.error) << *found.error;
  ASSERT_EQ(found.listeners.size(), 2u);
  std::sort(found.listeners.begin(), found.listeners.end(),
            [&](const UdpListener& a, const UdpListener& b) {
              return (a.pid == opentrack.pid()) > (b.pid == opentrack.pid());
            });
  EXPECT_EQ(found.listeners[0].pid, opentrack.pid());
  EXPECT_EQ(found.listeners[0].name, "opentrack.exe");
  EXPECT_EQ(found.listeners[1].pid, other.pid());
  EXPECT_EQ(found.listeners[1].name, "other-listener");

  // IPv6 reaches the dual-stack socket only.
  found = udpListeners(v6("::1"), opentrack.port());
  ASSERT_EQ(found.listeners.size(), 1u);
  EXPECT_EQ(found.listeners[0].name, "opentrack.exe");
}

}  // namespace
}  // namespace posebridge::platform

