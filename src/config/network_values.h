#pragma once

// What the page may store as the configuration's host and port. Both end up
// as one "key=value" line of config.cfg, so a value must not be able to end
// that line or start another one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace posebridge {

// The longest host name that DNS can carry.
inline constexpr std::size_t kMaxHostBytes = 253;

// Why `host` can't be the host, as the end of "Invalid host: ", or nothing
// when it can. The name is not resolved: whether it resolves is the start's
// business.
std::optional<std::string> hostRefusal(std::string_view host);

struct PortValue {
  std::string text;                    // the port in plain decimal, when accepted
  std::optional<std::string> refusal;  // why not, as the end of "Invalid port: "
};
// Decimal digits (no sign, no spaces) for a number from 1 to 65535; leading
// zeros are dropped from the text that is stored.
PortValue checkPort(std::string_view port);

}  // namespace posebridge
