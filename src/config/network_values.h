#pragma once

// What the page may store as the configuration's host and port, and what a
// bridge start may send to. The page and the start ask the same questions,
// so that nothing the page saves fails only at the next start.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace posebridge {

// The longest host name that DNS can carry, without its trailing dot.
inline constexpr std::size_t kMaxHostBytes = 253;

struct HostValue {
  // What the resolver is given: the host as written, an IPv6 address
  // without its brackets.
  std::string lookup;
  // How the host stands in front of ":port": an IPv6 address in brackets,
  // written so or not.
  std::string shown;
  // Why not, as the end of "Invalid host: ".
  std::optional<std::string> refusal;
};
// A dotted-quad IPv4 address; an IPv6 address, bracketed or bare, with a
// zone if any ("fe80::1%12"); or a name of ASCII letters, digits, hyphens,
// underscores and dots whose labels are 1 to 63 bytes, none starting or
// ending with a hyphen, 253 bytes in all, one trailing dot allowed. A name
// made of digits and dots only is refused: resolvers read "127.1" and "1234"
// as addresses of their own choosing. The name is not looked up.
HostValue checkHost(std::string_view host);

struct PortValue {
  std::string text;                    // the port in plain decimal, when accepted
  std::optional<std::string> refusal;  // why not, as the end of "Invalid port: "
};
// Decimal digits (no sign, no spaces) for a number from 1 to 65535; leading
// zeros are dropped from the text that is stored.
PortValue checkPort(std::string_view port);

// Where a bridge start sends its poses.
struct Destination {
  std::string host;   // for the resolver, as HostValue::lookup
  std::string port;   // plain decimal
  std::string shown;  // "host:port", an IPv6 address in brackets
  // The whole text: "Invalid host: ..." or "Invalid port: ...". `shown`
  // then joins the texts that were refused.
  std::optional<std::string> refusal;
};
// checkHost and checkPort of the configured texts together.
Destination checkDestination(std::string_view host, std::string_view port);

}  // namespace posebridge
