// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/udp_listeners.h"
#include "platform/utf16.h"

namespace posebridge::platform {
namespace {

// The table of one family, grown until it fits: sockets may open between
// the call that sizes it and the call that fills it.
std::optional<std::vector<char>> extendedUdpTable(ULONG family, std::string& error) {
  std::vector<char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = GetExtendedUdpTable(buffer.data(), &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) {
      error = "GetExtendedUdpTable: " + errorText(result);
      return std::nullopt;
    }
    buffer.resize(std::max<size_t>(size, buffer.size()) + 4096);
  }
  error = "GetExtendedUdpTable: the table kept growing";
  return std::nullopt;
}

// Ports and IPv4 addresses are held in network order, the port in the low
// 16 bits of its word.
std::uint16_t portOf(DWORD word) {
  return ntohs(static_cast<u_short>(word & 0xffff));
}

}  // namespace

UdpSocketTable udpSocketsOnPort(std::uint16_t port) {
  UdpSocketTable table;
  std::string error;
  auto v4 = extendedUdpTable(AF_INET, error);
  if (!v4) {
    table.error = error;
    return table;
  }
  const auto* rows4 = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(v4->data());
  for (DWORD i = 0; i < rows4->dwNumEntries; ++i) {
    const MIB_UDPROW_OWNER_PID& entry = rows4->table[i];
    if (portOf(entry.dwLocalPort) != port) continue;
    std::array<std::uint8_t, 4> address;
    std::memcpy(address.data(), &entry.dwLocalAddr, 4);
    table.rows.push_back(
        {IpAddress::v4(address), false, port, static_cast<long>(entry.dwOwningPid)});
  }
  // Without IPv6 there is no table of it, and no IPv6 socket either.
  if (auto v6 = extendedUdpTable(AF_INET6, error)) {
    const auto* rows6 = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(v6->data());
    for (DWORD i = 0; i < rows6->dwNumEntries; ++i) {
      const MIB_UDP6ROW_OWNER_PID& entry = rows6->table[i];
      if (portOf(entry.dwLocalPort) != port) continue;
      UdpSocketRow row{{}, true, port, static_cast<long>(entry.dwOwningPid)};
      std::memcpy(row.local.bytes.data(), entry.ucLocalAddr, 16);
      table.rows.push_back(row);
    }
  }
  return table;
}

std::vector<ProcessEntry> processNames(const std::vector<long>& pids) {
  std::vector<ProcessEntry> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const long pid = static_cast<long>(entry.th32ProcessID);
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
    names.push_back({toUtf8ForDisplay(entry.szExeFile), pid});
  }
  CloseHandle(snapshot);
  return names;
}

}  // namespace posebridge::platform
