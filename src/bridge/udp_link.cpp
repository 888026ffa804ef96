#include "bridge/udp_link.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <stdexcept>

#include "base/log.h"
#include "platform/sockets.h"
#include "platform/stack_trace.h"
#include "platform/udp_errors.h"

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

UdpLink::UdpLink(Write write, bool toLoopback)
    : write_(std::move(write)), toLoopback_(toLoopback) {}
UdpLink::~UdpLink() {
  close();
}

// opentrack opens its port only once its tracking starts, often after the
// bridge, and closes it again when tracking stops. Every datagram sent
// meanwhile draws an ICMP "port unreachable", which the system reports on the
// socket's next write: ECONNREFUSED on Linux, WSAECONNRESET on Windows. That
// report is passed over, so that poses flow as soon as something listens.
// The socket stays connected rather than writing with sendto unconnected:
// Linux would then keep every ICMP report to itself, a host or network that
// can't be reached included, and those must still end the sender; Windows
// would still need SIO_UDP_CONNRESET turned off. Linux drops the datagram
// whose write took the report, so it is written once more: every frame
// still leaves at the full rate.
UdpLink::Sent UdpLink::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!write_) return {std::make_error_code(std::errc::not_connected)};
  auto noListener = [](const std::error_code& error) {
    return error.category() == std::system_category() && platform::reportsNoListener(error.value());
  };
  Sent sent{write_(bytes)};
  if (noListener(sent.error)) {
    sent.noListener = true;
    sent.error = write_(bytes);
    if (noListener(sent.error)) sent.error.clear();
  }
  return sent;
}

void UdpLink::close() {
  std::lock_guard lock(mutex_);
  write_ = nullptr;  // the socket closes with the last owner of the write
}

HostPort splitHostPort(const std::string& address) {
  auto fail = [&](const char* why) -> HostPort {
    throw platform::RunTimeFault("address " + address + ": " + why);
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
  if (error) throw platform::RunTimeFault("lookup " + address + ": " + error.message());
  if (results.empty()) throw platform::RunTimeFault("lookup " + address + ": no such host");
  udp::endpoint target = results.begin()->endpoint();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      target = entry.endpoint();
      break;
    }
  }

  // Shared by the copies of the write; closed when the link lets go of it.
  auto socket = std::make_shared<udp::socket>(ioContext());
  socket->open(target.protocol(), error);
  // Programs that the page launches must not inherit the socket and keep it
  // alive after the bridge has closed it (Asio leaves it inheritable).
  if (!error) platform::keepFromChildren(socket->native_handle());
  if (!error) socket->connect(target, error);
  if (error) throw platform::RunTimeFault("dial udp " + address + ": " + error.message());

  consoleLine("[OK] Opened connection on " + host + ":" + port + " for OpenTrack");
  auto write = [socket](std::span<const std::uint8_t> bytes) {
    boost::system::error_code failed;
    std::size_t sent = socket->send(asio::buffer(bytes.data(), bytes.size()), 0, failed);
    if (failed) return std::error_code(failed.value(), std::system_category());
    if (sent != bytes.size()) return std::make_error_code(std::errc::message_size);
    return std::error_code();
  };
  return std::make_shared<UdpLink>(write, target.address().is_loopback());
}

}  // namespace posebridge
