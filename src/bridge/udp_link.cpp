#include "bridge/udp_link.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <optional>
#include <thread>

#include "platform/error.h"
#include "platform/sockets.h"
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

namespace {

// The system's own words, as the console and the page show its errors
// elsewhere: Boost's own text of a Windows error is in the code page of
// the day, not UTF-8.
std::string reasonOf(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category())
    return platform::errorText(static_cast<unsigned long>(error.value()));
  return error.message();
}

std::string limitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

// The lookup runs on a thread of its own so that the start can stop waiting
// for it: a resolver whose DNS server doesn't answer takes far longer than
// a player waits, and it can't be cancelled. The thread owns all it touches
// (its copies of the host and the resolver, and the answer's slot, which it
// shares with the waiter), so a waiter that has given up leaves nothing
// behind that it could reach. It ends once the resolver returns, and the
// slot goes with it. Nothing waits for it to end: the process ends with
// _Exit or TerminateProcess, which stop every thread where it stands.
std::optional<Lookup> lookUpWithin(const std::string& host, const Resolver& resolve,
                                   std::chrono::milliseconds limit) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Lookup> answer;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([slot, host, resolve] {
    Lookup answer;
    try {
      answer = resolve(host);
    } catch (const std::exception& error) {
      answer = {{}, error.what()};
    }
    std::lock_guard lock(slot->mutex);
    slot->answer = std::move(answer);
    slot->answered.notify_one();
  }).detach();
  std::unique_lock lock(slot->mutex);
  if (!slot->answered.wait_for(lock, limit, [&] { return slot->answer.has_value(); }))
    return std::nullopt;
  return std::move(slot->answer);
}

}  // namespace

Lookup systemLookup(const std::string& host) {
  udp::resolver resolver(ioContext());
  boost::system::error_code error;
  // No "address configured" filter: a machine with loopback only still
  // resolves localhost to 127.0.0.1.
  auto results = resolver.resolve(host, "0", udp::resolver::numeric_service, error);
  if (error) return {{}, reasonOf(error)};
  Lookup found;
  for (const auto& entry : results)
    found.addresses.push_back(entry.endpoint().address().to_string());
  if (found.addresses.empty()) found.error = "no address found";
  return found;
}

UdpConnection setupUDPConnection(const std::string& host, const std::string& port,
                                 const Resolver& resolve, std::chrono::milliseconds limit) {
  std::uint16_t number = 0;
  auto parsed = std::from_chars(port.data(), port.data() + port.size(), number);
  if (parsed.ec != std::errc() || parsed.ptr != port.data() + port.size())
    return {nullptr, "invalid port " + port};

  std::optional<Lookup> found = lookUpWithin(host, resolve, limit);
  if (!found) return {nullptr, "the name lookup took longer than " + limitText(limit)};
  if (found->addresses.empty()) return {nullptr, found->error};
  std::optional<asio::ip::address> target;
  for (const std::string& text : found->addresses) {
    boost::system::error_code unreadable;
    asio::ip::address address = asio::ip::make_address(text, unreadable);
    if (unreadable) continue;
    if (!target) target = address;
    if (address.is_v4()) {
      target = address;
      break;
    }
  }
  if (!target) return {nullptr, "no usable address found"};
  udp::endpoint endpoint(*target, number);

  // Shared by the copies of the write; closed when the link lets go of it.
  auto socket = std::make_shared<udp::socket>(ioContext());
  boost::system::error_code error;
  socket->open(endpoint.protocol(), error);
  // Programs that the page launches must not inherit the socket and keep it
  // alive after the bridge has closed it (Asio leaves it inheritable).
  if (!error) platform::keepFromChildren(socket->native_handle());
  if (!error) socket->connect(endpoint, error);
  if (error) return {nullptr, reasonOf(error)};

  auto write = [socket](std::span<const std::uint8_t> bytes) {
    boost::system::error_code failed;
    std::size_t sent = socket->send(asio::buffer(bytes.data(), bytes.size()), 0, failed);
    if (failed) return std::error_code(failed.value(), std::system_category());
    if (sent != bytes.size()) return std::make_error_code(std::errc::message_size);
    return std::error_code();
  };
  return {std::make_shared<UdpLink>(write, target->is_loopback()), ""};
}

}  // namespace posebridge
