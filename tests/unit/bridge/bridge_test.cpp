#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/udp_link.h"
#include "support/test_system.h"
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

TEST(SetupUDPConnection, LocalhostPrefersIPv4AndWritesNothing) {
  UdpTestSocket receiver;  // 127.0.0.1 only
  testing::internal::CaptureStdout();
  UdpConnection connection = setupUDPConnection("localhost", receiver.port());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(connection.link) << connection.error;
  const std::uint8_t byte = 7;
  ASSERT_FALSE(connection.link->send({&byte, 1}).error);
  EXPECT_TRUE(receiver.receive());
  EXPECT_TRUE(connection.link->toLoopback());
}

Resolver answers(Lookup lookup) {
  return [lookup](const std::string&) { return lookup; };
}

TEST(SetupUDPConnection, TakesTheFirstIPv4Address) {
  UdpTestSocket receiver;
  UdpConnection connection = setupUDPConnection(
      "pc", receiver.port(), answers({{"fe80::1%1", "127.0.0.1", "10.0.0.1"}, ""}));
  ASSERT_TRUE(connection.link) << connection.error;
  const std::uint8_t byte = 7;
  ASSERT_FALSE(connection.link->send({&byte, 1}).error);
  EXPECT_TRUE(receiver.receive());
}

TEST(SetupUDPConnection, GivesTheResolversOrTheSocketsReason) {
  struct Case {
    const char* name;
    Lookup lookup;
    std::string error;
  };
  const Case cases[] = {
      {"the resolver's own",
       {{}, "Host not found (authoritative)"},
       "Host not found (authoritative)"},
      {"nothing it can use", {{"not an address"}, ""}, "no usable address found"},
      // Linux refuses to connect to the broadcast address without
      // SO_BROADCAST.
      {"the socket's", {{"255.255.255.255"}, ""}, test_support::socketAccessDeniedText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UdpConnection connection = setupUDPConnection("pc", "4242", answers(c.lookup));
    EXPECT_FALSE(connection.link);
    EXPECT_EQ(connection.error, c.error);
  }
}

// A resolver that waits until the test lets it go, as one whose DNS server
// never answers does.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  bool answeredLate = false;
};

TEST(SetupUDPConnection, ALookupThatOutlastsTheLimitIsGivenUpAndEndsOnItsOwn) {
  auto gate = std::make_shared<Gate>();
  Resolver slow = [gate](const std::string&) {
    std::unique_lock lock(gate->mutex);
    // Bounded, so that a start that doesn't give up fails here rather than
    // hanging the test.
    if (!gate->opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; }))
      return Lookup{{}, "the test's resolver was never let go"};
    gate->answeredLate = true;
    return Lookup{{"127.0.0.1"}, ""};
  };
  UdpConnection connection =
      setupUDPConnection("slow.example", "4242", slow, std::chrono::milliseconds(50));
  EXPECT_FALSE(connection.link);
  EXPECT_EQ(connection.error, "the name lookup took longer than 50 ms");
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_FALSE(gate->answeredLate);
    gate->open = true;
  }
  gate->opened.notify_all();
  slow = nullptr;
  // The lookup's thread answers into a slot of its own, then lets go of its
  // copy of the resolver: only this test holds the gate then.
  for (int wait = 0; gate.use_count() > 1 && wait < 6000; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(gate.use_count(), 1);
  std::lock_guard lock(gate->mutex);
  EXPECT_TRUE(gate->answeredLate);
}

}  // namespace
}  // namespace posebridge
