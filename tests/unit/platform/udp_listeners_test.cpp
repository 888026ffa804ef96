#include "platform/udp_listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace posebridge::platform {
namespace {

// The three IPv6 addresses the tables below need, spelled out byte by byte
// so that the file builds on every system.
IpAddress v6(std::string_view text) {
  IpAddress address;
  if (text == "::1") address.bytes[15] = 1;
  if (text == "::ffff:127.0.0.1") address = IpAddress::v4({127, 0, 0, 1});
  EXPECT_TRUE(text == "::" || text == "::1" || text == "::ffff:127.0.0.1") << text;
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

}  // namespace
}  // namespace posebridge::platform
