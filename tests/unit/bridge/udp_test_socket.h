#pragma once

// A UDP socket on the loopback address that the tests read datagrams from.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/sockets.h"

class UdpTestSocket {
 public:
  UdpTestSocket() : socket_(context_, {boost::asio::ip::address_v4::loopback(), 0}) {}

  std::string port() const { return std::to_string(socket_.local_endpoint().port()); }

  // The next datagram, or nothing within `timeoutMs`.
  std::optional<std::vector<unsigned char>> receive(int timeoutMs = 5000) {
    if (!posebridge::platform::waitForSocket(socket_.native_handle(),
                                             posebridge::platform::SocketReady::read,
                                             std::chrono::milliseconds(timeoutMs)))
      return std::nullopt;
    std::vector<unsigned char> bytes(2048);
    boost::system::error_code error;
    std::size_t length = socket_.receive(boost::asio::buffer(bytes), 0, error);
    if (error) return std::nullopt;
    bytes.resize(length);
    return bytes;
  }

 private:
  boost::asio::io_context context_;
  boost::asio::ip::udp::socket socket_;
};
