#include "diagnosis/destination.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace posebridge {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

platform::IpAddress toIpAddress(const asio::ip::address& address) {
  platform::IpAddress converted;
  if (address.is_v4()) return platform::IpAddress::v4(address.to_v4().to_bytes());
  auto bytes = address.to_v6().to_bytes();
  std::copy(bytes.begin(), bytes.end(), converted.bytes.begin());
  return converted;
}

// Only an address of this PC's own can be bound to; binding asks nothing of
// the network and holds the port for no time at all.
bool isOwnAddress(asio::io_context& io, const udp::endpoint& target) {
  udp::socket probe(io);
  boost::system::error_code error;
  probe.open(target.protocol(), error);
  if (!error) probe.bind(udp::endpoint(target.address(), 0), error);
  return !error;
}

}  // namespace

LocatedDestination locateDestination(const std::string& host) {
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  LocatedDestination located;
  if (name.empty()) {
    located.error = "no host is set";
    return located;
  }
  asio::io_context io;
  udp::resolver resolver(io);
  boost::system::error_code error;
  auto results = resolver.resolve(name, "0", udp::resolver::flags(), error);
  if (error || results.empty()) {
    located.error = "lookup " + host + ": " + (error ? error.message() : "no such host");
    return located;
  }
  udp::endpoint target = results.begin()->endpoint();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      target = entry.endpoint();
      break;
    }
  }
  located.address = toIpAddress(target.address());
  const bool here = target.address().is_loopback() || isOwnAddress(io, target);
  located.place = here ? DestinationPlace::thisPC : DestinationPlace::otherPC;
  return located;
}

}  // namespace posebridge
