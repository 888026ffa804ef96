#include "bridge/udp_link.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <mutex>
#include <stdexcept>

#include "lifetime/log.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace posebridge {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// Sockets only do blocking calls here, so the context is never run. It lives
// as long as the process.
asio::io_context& ioContext() {
  static auto* context = new asio::io_context(1);
  return *context;
}

}  // namespace

struct UdpLink::Socket {
  std::mutex mutex;  // the sender writes while a stop may close
  udp::socket socket{ioContext()};
};

UdpLink::UdpLink(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
UdpLink::~UdpLink() {
  close();
}

bool UdpLink::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(socket_->mutex);
  if (!socket_->socket.is_open()) return false;
  boost::system::error_code error;
  std::size_t sent = socket_->socket.send(asio::buffer(bytes.data(), bytes.size()), 0, error);
  return !error && sent == bytes.size();
}

void UdpLink::close() {
  std::lock_guard lock(socket_->mutex);
  boost::system::error_code ignored;
  socket_->socket.close(ignored);
}

HostPort splitHostPort(const std::string& address) {
  auto fail = [&](const char* why) -> HostPort {
    throw std::runtime_error("address " + address + ": " + why);
  };
  if (!address.empty() && address.front() == '[') {
    std::size_t end = address.find(']');
    if (end == std::string::npos) return fail("missing ']' in address");
    if (end + 1 == address.size()) return fail("missing port in address");
    if (address[end + 1] != ':') {
      return address.find(':', end + 1) == std::string::npos ? fail("missing port in address")
                                                             : fail("too many colons in address");
    }
    std::string host = address.substr(1, end - 1);
    std::string port = address.substr(end + 2);
    if (host.find_first_of("[]") != std::string::npos) return fail("unexpected '[' in address");
    if (port.find_first_of("[]") != std::string::npos) return fail("unexpected ']' in address");
    return {host, port};
  }
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("missing port in address");
  std::string host = address.substr(0, colon);
  if (host.find(':') != std::string::npos) return fail("too many colons in address");
  if (host.find_first_of("[]") != std::string::npos) return fail("unexpected '[' in address");
  std::string port = address.substr(colon + 1);
  if (port.find_first_of("[]") != std::string::npos) return fail("unexpected ']' in address");
  return {host, port};
}

std::shared_ptr<UdpLink> setupUDPConnection(const std::string& host, const std::string& port) {
  const std::string address = host + ":" + port;
  HostPort parts = splitHostPort(address);

  udp::resolver resolver(ioContext());
  boost::system::error_code error;
  // No "address configured" filter: a machine with loopback only still
  // resolves localhost to 127.0.0.1.
  auto results = resolver.resolve(parts.host, parts.port, udp::resolver::flags(), error);
  if (error) throw std::runtime_error("lookup " + address + ": " + error.message());
  if (results.empty()) throw std::runtime_error("lookup " + address + ": no such host");
  udp::endpoint target = results.begin()->endpoint();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      target = entry.endpoint();
      break;
    }
  }

  auto socket = std::make_unique<UdpLink::Socket>();
  socket->socket.open(target.protocol(), error);
#ifndef _WIN32
  // Programs that the page launches must not inherit the socket and keep it
  // alive after the bridge has closed it (Asio leaves it inheritable here).
  if (!error) ::fcntl(socket->socket.native_handle(), F_SETFD, FD_CLOEXEC);
#endif
  if (!error) socket->socket.connect(target, error);
  if (error) throw std::runtime_error("dial udp " + address + ": " + error.message());

  consoleLine("[OK] Opened connection on " + host + ":" + port + " for OpenTrack");
  return std::make_shared<UdpLink>(std::move(socket));
}

}  // namespace posebridge
