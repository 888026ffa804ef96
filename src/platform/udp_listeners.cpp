#include "platform/udp_listeners.h"

#include <algorithm>

namespace posebridge::platform {
namespace {

constexpr std::array<std::uint8_t, 12> kV4Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

IpAddress IpAddress::v4(std::array<std::uint8_t, 4> address) {
  IpAddress mapped;
  std::copy(kV4Prefix.begin(), kV4Prefix.end(), mapped.bytes.begin());
  std::copy(address.begin(), address.end(), mapped.bytes.begin() + 12);
  return mapped;
}

bool IpAddress::isV4() const {
  return std::equal(kV4Prefix.begin(), kV4Prefix.end(), bytes.begin());
}

bool IpAddress::isAny() const {
  auto zero = [](std::uint8_t byte) { return byte == 0; };
  if (isV4()) return std::all_of(bytes.begin() + 12, bytes.end(), zero);
  return std::all_of(bytes.begin(), bytes.end(), zero);
}

bool receivesAt(const UdpSocketRow& row, const IpAddress& destination, std::uint16_t port) {
  if (row.port != port) return false;
  if (row.local == destination) return true;
  if (!row.local.isAny()) return false;
  // Bound to every address: of its own family, and an IPv6 socket's "::"
  // takes IPv4 as well.
  return row.local.isV4() == destination.isV4() || (row.v6Socket && !row.local.isV4());
}

std::vector<UdpListener> listenersAt(const std::vector<UdpSocketRow>& table,
                                     const IpAddress& destination, std::uint16_t port,
                                     const std::vector<ProcessEntry>& processes) {
  std::vector<UdpListener> listeners;
  for (const UdpSocketRow& row : table) {
    if (!receivesAt(row, destination, port)) continue;
    if (row.pid != 0) {
      // One program holding an IPv4 and an IPv6 socket is still one program.
      auto seen = std::find_if(listeners.begin(), listeners.end(),
                               [&](const UdpListener& each) { return each.pid == row.pid; });
      if (seen != listeners.end()) continue;
    }
    UdpListener listener{row.pid, std::nullopt};
    if (row.pid != 0) {
      auto named = std::find_if(processes.begin(), processes.end(),
                                [&](const ProcessEntry& each) { return each.pid == row.pid; });
      if (named != processes.end() && !named->imageName.empty()) listener.name = named->imageName;
    }
    listeners.push_back(std::move(listener));
  }
  return listeners;
}

UdpListenersLookup udpListeners(const IpAddress& destination, std::uint16_t port) {
  UdpSocketTable table = udpSocketsOnPort(port);
  if (table.error) return {{}, table.error};
  std::vector<long> pids;
  for (const UdpSocketRow& row : table.rows)
    if (row.pid != 0 && receivesAt(row, destination, port)) pids.push_back(row.pid);
  std::vector<ProcessEntry> names = pids.empty() ? std::vector<ProcessEntry>() : processNames(pids);
  return {listenersAt(table.rows, destination, port, names), std::nullopt};
}

}  // namespace posebridge::platform
