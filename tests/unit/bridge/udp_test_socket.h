#pragma once

// A UDP socket on the loopback address that the tests read datagrams from.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

class UdpTestSocket {
 public:
  UdpTestSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~UdpTestSocket() { ::close(fd_); }

  std::string port() const { return std::to_string(port_); }

  // The next datagram, or nothing within `timeoutMs`.
  std::optional<std::vector<unsigned char>> receive(int timeoutMs = 5000) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) != 1) return std::nullopt;
    std::vector<unsigned char> bytes(2048);
    ssize_t length = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (length < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};
