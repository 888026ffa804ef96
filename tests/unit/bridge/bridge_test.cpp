#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/udp_link.h"
#include "udp_test_socket.h"

namespace posebridge {
namespace {

TEST(DoubleBackslashes, DoublesBackslashesOnly) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"C:\\Program Files (x86)\\NaturalPoint\\TrackIR5",
            "C:\\\\Program Files (x86)\\\\NaturalPoint\\\\TrackIR5"},
           {"", ""},
           {"/opt/trackir", "/opt/trackir"},
           {"\\\\server\\share", "\\\\\\\\server\\\\share"},
           {"Z:\\Пример\\", "Z:\\\\Пример\\\\"},
       })
    EXPECT_EQ(doubleBackslashes(c.in), c.out) << c.in;
}

TEST(SplitHostPort, SplitsLikeADialer) {
  struct Case {
    std::string address, host, port;
  };
  for (const Case& c : std::vector<Case>{
           {"localhost:4242", "localhost", "4242"},
           {"127.0.0.1:4242", "127.0.0.1", "4242"},
           {"[::1]:4242", "::1", "4242"},
           {"[fe80::1%lo]:1", "fe80::1%lo", "1"},
           {":4242", "", "4242"},
           {"localhost:", "localhost", ""},
       }) {
    HostPort parts = splitHostPort(c.address);
    EXPECT_EQ(parts.host, c.host) << c.address;
    EXPECT_EQ(parts.port, c.port) << c.address;
  }
  struct Bad {
    std::string address, reason;
  };
  for (const Bad& c : std::vector<Bad>{
           {"::1:4242", "too many colons in address"},
           {"localhost", "missing port in address"},
           {"[::1", "missing ']' in address"},
           {"[::1]", "missing port in address"},
           {"[::1]4242", "missing port in address"},
       }) {
    try {
      splitHostPort(c.address);
      ADD_FAILURE() << c.address << " was split";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "address " + c.address + ": " + c.reason);
    }
  }
}

TEST(SetupUDPConnection, BareIPv6HostIsAFaultAndWritesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(setupUDPConnection("::1", "4242"), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SetupUDPConnection, LocalhostPrefersIPv4AndReportsTheConfiguredTexts) {
  UdpTestSocket receiver;  // 127.0.0.1 only
  testing::internal::CaptureStdout();
  std::shared_ptr<UdpLink> link = setupUDPConnection("localhost", receiver.port());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[OK] Opened connection on localhost:" + receiver.port() + " for OpenTrack\n");
  const std::uint8_t byte = 7;
  ASSERT_FALSE(link->send({&byte, 1}).error);
  EXPECT_TRUE(receiver.receive());
  EXPECT_TRUE(link->toLoopback());
}

}  // namespace
}  // namespace posebridge
