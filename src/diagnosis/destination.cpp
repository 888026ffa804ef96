#include "diagnosis/destination.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "bridge/udp_link.h"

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
  LocatedDestination located;
  // The start's own lookup, and its choice among the addresses.
  Lookup found = systemLookup(host);
  std::optional<asio::ip::address> target;
  for (const std::string& text : found.addresses) {
    boost::system::error_code unreadable;
    asio::ip::address address = asio::ip::make_address(text, unreadable);
    if (unreadable) continue;
    if (!target) target = address;
    if (address.is_v4()) {
      target = address;
      break;
    }
  }
  if (!target) {
    located.error =
        "lookup " + host + ": " + (found.error.empty() ? "no usable address found" : found.error);
    return located;
  }
  located.address = toIpAddress(*target);
  asio::io_context io;
  const bool here = target->is_loopback() || isOwnAddress(io, udp::endpoint(*target, 0));
  located.place = here ? DestinationPlace::thisPC : DestinationPlace::otherPC;
  return located;
}

}  // namespace posebridge
