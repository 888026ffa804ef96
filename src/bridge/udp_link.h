#pragma once

// The bridge's UDP socket towards opentrack: connected to one address, written
// by the sender, closed by the bridge stop from another thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace posebridge {

class UdpLink {
 public:
  // Writes one datagram and gives the system's error for it, none when it
  // was written whole. It owns what it writes to: the connected socket that
  // setupUDPConnection opens, or a test's stand-in.
  using Write = std::function<std::error_code(std::span<const std::uint8_t>)>;

  // `toLoopback`: whether the destination is on this machine.
  explicit UdpLink(Write write, bool toLoopback = false);
  ~UdpLink();
  UdpLink(const UdpLink&) = delete;
  UdpLink& operator=(const UdpLink&) = delete;

  struct Sent {
    // The write's failure, none when the datagram left. The system's report
    // that nothing listened at the destination is not a failure of the
    // socket and never shows here. Once the link is closed every write
    // fails.
    std::error_code error;
    // Whether the system reported that nothing listens at the destination.
    bool noListener = false;
  };
  Sent send(std::span<const std::uint8_t> bytes);

  bool toLoopback() const { return toLoopback_; }

  // Closes the socket. A write under way finishes first; later ones fail.
  void close();

 private:
  std::mutex mutex_;  // the sender writes while a stop may close
  Write write_;       // empty once closed
  const bool toLoopback_;
};

// How long a start waits for the name of its destination to be looked up.
inline constexpr std::chrono::milliseconds kLookupLimit{5000};

// What a name lookup found: the addresses as text ("127.0.0.1",
// "fe80::1%12"), in the resolver's order, or why there are none.
struct Lookup {
  std::vector<std::string> addresses;
  std::string error;
};
using Resolver = std::function<Lookup(const std::string& host)>;
// The system's resolver, for UDP. It takes as long as it takes: nothing can
// cancel it.
Lookup systemLookup(const std::string& host);

struct UdpConnection {
  std::shared_ptr<UdpLink> link;  // empty when `error` says why
  std::string error;              // the resolver's or the socket's reason
};
// Looks `host` up (a name, or an address with no brackets) with `resolve`
// within `limit`, picks its first IPv4 address, else its first, and opens a
// socket connected to that address and `port`. A lookup that takes longer
// is given up: it goes on alone on a thread of its own, which ends when the
// resolver returns and holds nothing of the caller's meanwhile.
UdpConnection setupUDPConnection(const std::string& host, const std::string& port,
                                 const Resolver& resolve = systemLookup,
                                 std::chrono::milliseconds limit = kLookupLimit);

}  // namespace posebridge
