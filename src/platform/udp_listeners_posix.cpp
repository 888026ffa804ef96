#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/udp_listeners.h"

namespace posebridge::platform {
namespace {

// A small file of the process table whole; nothing when it can't be opened.
std::optional<std::string> readSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

bool allDigits(const char* name) {
  return *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

// "0100007F:1092": the address as the kernel's 32-bit words in hex, each
// printed from the machine's own byte order, then the port. Reading each
// word back as a number of this machine gives the bytes in their order.
bool parseAddress(std::string_view text, bool v6, IpAddress& address, std::uint16_t& port) {
  const size_t words = v6 ? 4 : 1;
  if (text.size() != words * 8 + 5 || text[words * 8] != ':') return false;
  std::array<std::uint8_t, 16> bytes{};
  for (size_t i = 0; i < words; ++i) {
    std::string word(text.substr(i * 8, 8));
    char* end = nullptr;
    auto value = static_cast<std::uint32_t>(std::strtoul(word.c_str(), &end, 16));
    if (end != word.c_str() + 8) return false;
    std::memcpy(bytes.data() + i * 4, &value, 4);
  }
  std::string portText(text.substr(words * 8 + 1));
  char* end = nullptr;
  port = static_cast<std::uint16_t>(std::strtoul(portText.c_str(), &end, 16));
  if (end != portText.c_str() + 4) return false;
  if (v6) {
    address.bytes = bytes;
  } else {
    address = IpAddress::v4({bytes[0], bytes[1], bytes[2], bytes[3]});
  }
  return true;
}

struct TableSocket {
  UdpSocketRow row;
  unsigned long inode = 0;
};

// The rows of /proc/net/udp or udp6 on `port`. A connected socket (state
// 01) takes datagrams from its peer only, never from the bridge's own
// port, so only unconnected ones (07) count.
bool readTable(const char* path, bool v6, std::uint16_t port, std::vector<TableSocket>& out,
               std::string& error) {
  std::optional<std::string> text = readSmallFile(path);
  if (!text) {
    error = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  std::istringstream lines(*text);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    TableSocket socket;
    socket.row.v6Socket = v6;
    if (!parseAddress(local, v6, socket.row.local, socket.row.port)) continue;
    if (socket.row.port != port || state != "07") continue;
    socket.inode = std::strtoul(inode.c_str(), nullptr, 10);
    out.push_back(socket);
  }
  return true;
}

// The processes whose descriptors hold each of `inodes`, from every
// /proc/PID/fd. Another user's descriptors can't be read without privilege:
// those owners stay unknown.
std::multimap<unsigned long, long> ownersOf(const std::vector<TableSocket>& sockets) {
  std::multimap<unsigned long, long> owners;
  std::set<unsigned long> wanted;
  for (const TableSocket& socket : sockets)
    if (socket.inode != 0) wanted.insert(socket.inode);
  if (wanted.empty()) return owners;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return owners;
  while (dirent* entry = readdir(proc)) {
    if (!allDigits(entry->d_name)) continue;
    std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = opendir(fdFolder.c_str());
    if (fds == nullptr) continue;  // gone meanwhile, or not ours to read
    const long pid = std::atol(entry->d_name);
    while (dirent* fd = readdir(fds)) {
      if (!allDigits(fd->d_name)) continue;
      char target[64];
      ssize_t length = readlinkat(dirfd(fds), fd->d_name, target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      if (std::strncmp(target, "socket:[", 8) != 0) continue;
      unsigned long inode = std::strtoul(target + 8, nullptr, 10);
      if (!wanted.count(inode)) continue;
      // A process holding one socket twice (a duplicated descriptor) owns it once.
      auto [from, to] = owners.equal_range(inode);
      bool known = false;
      for (auto it = from; it != to; ++it) known = known || it->second == pid;
      if (!known) owners.emplace(inode, pid);
    }
    closedir(fds);
  }
  closedir(proc);
  return owners;
}

}  // namespace

UdpSocketTable udpSocketsOnPort(std::uint16_t port) {
  UdpSocketTable table;
  std::vector<TableSocket> sockets;
  std::string error;
  if (!readTable("/proc/net/udp", false, port, sockets, error)) {
    table.error = error;
    return table;
  }
  // A system without IPv6 has no udp6 table, and no IPv6 sockets either.
  readTable("/proc/net/udp6", true, port, sockets, error);
  std::multimap<unsigned long, long> owners = ownersOf(sockets);
  for (const TableSocket& socket : sockets) {
    auto [from, to] = owners.equal_range(socket.inode);
    if (from == to) table.rows.push_back(socket.row);
    for (auto it = from; it != to; ++it) {
      UdpSocketRow row = socket.row;
      row.pid = it->second;
      table.rows.push_back(row);
    }
  }
  return table;
}

std::vector<ProcessEntry> processNames(const std::vector<long>& pids) {
  std::vector<ProcessEntry> names;
  for (long pid : pids) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::optional<std::string> comm = readSmallFile(folder + "/comm");
    if (!comm) continue;  // ended meanwhile
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    char exe[4096];
    ssize_t length = readlink((folder + "/exe").c_str(), exe, sizeof exe);
    std::string_view exePath(exe, length > 0 ? static_cast<size_t>(length) : 0);
    std::string cmdline = readSmallFile(folder + "/cmdline").value_or("");
    names.push_back({processImageName(*comm, exePath, cmdline), pid});
  }
  return names;
}

}  // namespace posebridge::platform
