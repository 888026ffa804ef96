#pragma once

// The bridge's UDP socket towards opentrack: connected to one address, written
// by the sender, closed by the bridge stop from another thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace posebridge {

class UdpLink {
 public:
  struct Socket;
  explicit UdpLink(std::unique_ptr<Socket> socket);
  ~UdpLink();
  UdpLink(const UdpLink&) = delete;
  UdpLink& operator=(const UdpLink&) = delete;

  // Writes one datagram. False once the link is closed, or when the system
  // reports an error for the write.
  bool send(std::span<const std::uint8_t> bytes);

  // Closes the socket. A write under way finishes first; later ones fail.
  void close();

 private:
  std::unique_ptr<Socket> socket_;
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
