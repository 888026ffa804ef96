#pragma once

// The bridge's UDP socket towards opentrack: connected to one address, written
// by the sender, closed by the bridge stop from another thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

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

// The parts of "host:port", split as a dialer does: "[v6]:port" keeps the
// address inside the brackets; a bare IPv6 address has too many colons.
// Throws std::runtime_error when the text can't be split.
struct HostPort {
  std::string host;
  std::string port;
};
HostPort splitHostPort(const std::string& address);

// Resolves host and port for UDP (the first IPv4 address of a name, else its
// first address), opens a socket connected to it and writes the "[OK] Opened
// connection" console line. Throws std::runtime_error with the resolver's or
// the socket's error.
std::shared_ptr<UdpLink> setupUDPConnection(const std::string& host, const std::string& port);

}  // namespace posebridge
