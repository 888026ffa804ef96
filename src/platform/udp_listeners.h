#pragma once

// Who holds a UDP port on this machine. opentrack binds its input with
// address sharing, so a second opentrack, or any other program, may hold the
// same port, and which of them gets a datagram is then up to the system. The
// system's socket table tells the sockets and their owners; the process list
// names the owners.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace posebridge::platform {

// An IP address as its 16 bytes. IPv4 is kept in the IPv4-mapped form
// (::ffff:a.b.c.d), as a dual-stack socket sees an IPv4 sender, so that one
// comparison serves both families.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::array<std::uint8_t, 4> address);
  bool isV4() const;   // IPv4-mapped
  bool isAny() const;  // 0.0.0.0 or ::, a socket bound to every address
  bool operator==(const IpAddress&) const = default;
};

// One socket of the system's table, or one owner of it: a socket that
// several processes share (inherited across a fork) gives a row per owner.
struct UdpSocketRow {
  IpAddress local;        // the address it is bound to
  bool v6Socket = false;  // from the IPv6 table: an IPv6 socket, dual-stack unless it said not
  std::uint16_t port = 0;
  long pid = 0;  // its owner; 0 when the system names none
};

struct UdpSocketTable {
  std::vector<UdpSocketRow> rows;
  std::optional<std::string> error;  // the table can't be had; `rows` is then empty
};

// The IPv4 and IPv6 sockets bound to `port`. Windows: GetExtendedUdpTable
// with the owners' PIDs (Wine names none: every owner reads 0). Linux:
// /proc/net/udp and udp6, each socket's inode found among the processes'
// descriptors; a socket whose owner this user can't see reads 0.
UdpSocketTable udpSocketsOnPort(std::uint16_t port);

// The image names of those of `pids` that run, from the process list.
std::vector<ProcessEntry> processNames(const std::vector<long>& pids);

struct UdpListener {
  long pid = 0;                     // 0: the system names no owner
  std::optional<std::string> name;  // empty when the process list doesn't name it
};

struct UdpListenersLookup {
  std::vector<UdpListener> listeners;
  std::optional<std::string> error;
};

// The processes that a datagram to `destination` and `port` may reach: the
// table, named. Asks the system each time; nothing is kept.
UdpListenersLookup udpListeners(const IpAddress& destination, std::uint16_t port);

// --- Portable pieces, kept here so that they can be tested on any system ---

// Whether a socket of `row` may receive a datagram to `destination` and
// `port`: bound to that port, and to that address or to every address of
// its family. An IPv6 socket bound to every address takes IPv4 too, since
// opentrack's is dual-stack.
bool receivesAt(const UdpSocketRow& row, const IpAddress& destination, std::uint16_t port);

// The table-to-names step: the owners of the rows that receive at
// `destination` and `port`, one entry per process in the table's order,
// named from `processes`. PID 0 is never named, and each of its rows stays
// an entry of its own: Windows calls its idle process 0, and Wine reports
// every owner as 0, so 0 tells nothing of who holds the socket.
std::vector<UdpListener> listenersAt(const std::vector<UdpSocketRow>& table,
                                     const IpAddress& destination, std::uint16_t port,
                                     const std::vector<ProcessEntry>& processes);

}  // namespace posebridge::platform
