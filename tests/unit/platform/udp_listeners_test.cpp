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

namespace posebridge::platform {
namespace {

IpAddress v6(const char* text) {
  IpAddress address;
  EXPECT_EQ(inet_pton(AF_INET6, text, address.bytes.data()), 1) << text;
  return address;
}

const IpAddress kLoopback4 = IpAddress::v4({127, 0, 0, 1});
const IpAddress kAny4 = IpAddress::v4({0, 0, 0, 0});
const IpAddress kLan4 = IpAddress::v4({192, 168, 1, 20});

TEST(IpAddress, IPv4IsKeptMappedAndEitherFamilysAnyIsAny) {
  EXPECT_EQ(kLoopback4, v6("::ffff:127.0.0.1"));
  EXPECT_TRUE(kLoopback4.isV4());
  EXPECT_FALSE(v6("::1").isV4());
  EXPECT_TRUE(kAny4.isAny());
  EXPECT_TRUE(v6("::").isAny());
  EXPECT_FALSE(v6("::").isV4());
  EXPECT_FALSE(kLoopback4.isAny());
}

TEST(UdpListenersAt, WhichSocketsADatagramMayReach) {
  struct Case {
    const char* name;
    UdpSocketRow row;
    IpAddress destination;
    bool receives;
  } cases[] = {
      {"IPv4 any, IPv4 loopback", {kAny4, false, 4242, 1}, kLoopback4, true},
      {"dual-stack any, IPv4 loopback", {v6("::"), true, 4242, 1}, kLoopback4, true},
      {"dual-stack any, IPv6 loopback", {v6("::"), true, 4242, 1}, v6("::1"), true},
      {"IPv4 any, IPv6 loopback", {kAny4, false, 4242, 1}, v6("::1"), false},
      {"bound to the address itself", {kLoopback4, false, 4242, 1}, kLoopback4, true},
      {"bound to another address", {kLan4, false, 4242, 1}, kLoopback4, false},
      {"IPv6 socket bound to a mapped address", {kLoopback4, true, 4242, 1}, kLoopback4, true},
      {"IPv6 loopback only, IPv4 loopback", {v6("::1"), true, 4242, 1}, kLoopback4, false},
      {"another port", {kAny4, false, 4243, 1}, kLoopback4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(receivesAt(c.row, c.destination, 4242), c.receives) << c.name;
}

// A table as Windows gives it (made up): the owners by PID, the names from
// the process list, where PID 0 is the idle process and Wine's every owner.
TEST(UdpListenersAt, TheTableNamedFromTheProcessList) {
  const std::vector<UdpSocketRow> table = {
      {kAny4, false, 4242, 4100},     // opentrack, IPv4
      {v6("::"), true, 4242, 4100},   // the same opentrack, IPv6: one program
      {kAny4, false, 4242, 0},        // an owner that the system doesn't name
      {v6("::"), true, 4242, 0},      // and another: two sockets, two entries
      {kAny4, false, 4242, 5200},     // a second program
      {kAny4, false, 4242, 7300},     // ended before the process list was read
      {kAny4, false, 5353, 6000},     // another port
      {kLan4, false, 4242, 6100},     // another address
      {v6("::1"), true, 4242, 6200},  // IPv6 loopback only
  };
  const std::vector<ProcessEntry> processes = {
      {"[System Process]", 0}, {"opentrack.exe", 4100}, {"foo.exe", 5200},
      {"svchost.exe", 6000},   {"bar.exe", 6100},       {"baz.exe", 6200},
  };
  std::vector<UdpListener> listeners = listenersAt(table, kLoopback4, 4242, processes);
  ASSERT_EQ(listeners.size(), 5u);
  auto show = [](const UdpListener& l) {
    return std::to_string(l.pid) + " " + l.name.value_or("-");
  };
  std::vector<std::string> shown;
  std::transform(listeners.begin(), listeners.end(), std::back_inserter(shown), show);
  EXPECT_EQ(shown, (std::vector<std::string>{"4100 opentrack.exe", "0 -", "0 -", "5200 foo.exe",
                                             "7300 -"}));

  // Wine: every owner reads 0, so a name is never guessed for any of them.
  const std::vector<UdpSocketRow> wine = {{kAny4, false, 4242, 0}, {v6("::"), true, 4242, 0}};
  listeners = listenersAt(wine, kLoopback4, 4242, processes);
  ASSERT_EQ(listeners.size(), 2u);
  for (const UdpListener& l : listeners) EXPECT_EQ(show(l), "0 -");

  EXPECT_TRUE(listenersAt(table, kLoopback4, 4343, processes).empty());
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
