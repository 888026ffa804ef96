#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace posebridge {

// The Server header of every reply of this program's control server:
// "Posebridge/" and the version. A second start knows its own kind on port
// 8000 by it; no other server sends this product name.
inline constexpr std::string_view kServerProduct = "Posebridge/";
extern const std::string_view kServerSoftware;

// Who holds a loopback port, as far as a short HTTP request tells.
enum class PortHolder {
  nobody,      // no connection on either loopback address
  posebridge,  // every address that took the connection answered as this program
  other,       // some address took it and answered otherwise, or not in time
};

// How long the probe may take in all, and how much of a reply it reads.
// Whoever holds the port may be anything, so the probe asks only the
// loopback addresses, sends one harmless request and reads a bounded head.
inline constexpr std::chrono::milliseconds kProbeTime{2000};
inline constexpr std::size_t kMaxProbeReply = 4096;

// Sends "HEAD /" to 127.0.0.1:port and [::1]:port at once and looks at the
// replies' heads.
PortHolder probeLoopbackPort(unsigned short port, std::chrono::milliseconds time = kProbeTime);

// Whether a reply head, perhaps cut short, is this program's: an HTTP status
// line, then a Server header that names kServerProduct.
bool isPosebridgeReply(std::string_view head);

}  // namespace posebridge
