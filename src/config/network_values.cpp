#include "config/network_values.h"

#include <algorithm>
#include <cstdint>

namespace posebridge {
namespace {

constexpr const char* kPortInside = "put the port in the Port field";
constexpr const char* kWebAddress = "type the PC's name or IP address, without http://";
constexpr const char* kOtherCharacters =
    "use plain letters, digits, hyphens and dots, or an IP address";
constexpr const char* kInvisible = "it holds an invisible character";

// The next code point of UTF-8 text, or nothing when the bytes at `at` are
// not UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return std::nullopt;
  at += length;
  return point;
}

// Unicode's white space: a no-break space looks like nothing in a field
// and would reach the resolver all the same.
bool isSpace(char32_t point) {
  return point == '\t' || point == '\n' || point == '\r' || point == 0x20 || point == 0xA0 ||
         point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 ||
         point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000;
}

// What draws nothing at all: the control characters and Unicode's default
// ignorable code points. A name copied from a chat or a web page brings a
// zero-width space or a byte-order mark along unseen, and the player would
// look in vain for what is wrong with "pc".
bool isInvisible(char32_t point) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x00, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x34F, 0x34F},
      {0x61C, 0x61C},     {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [&](const Range& r) { return point >= r.first && point <= r.last; });
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Four decimal numbers from 0 to 255. A leading zero is refused: resolvers
// read "010" as octal 8.
bool isIPv4(std::string_view text) {
  int parts = 0;
  for (;;) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (!std::all_of(part.begin(), part.end(), isDigit)) return false;
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    if (value > 255 || ++parts > 4) return false;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// How many of an address's eight groups `side` of its "::" writes: 1 to 4
// hex digits each, an IPv4 address at the very end counting two. Nothing
// when it is no such list.
std::optional<int> groupCount(std::string_view side, bool endsTheAddress) {
  if (side.empty()) return 0;
  int groups = 0;
  for (;;) {
    std::size_t colon = side.find(':');
    std::string_view group = side.substr(0, colon);
    if (colon == std::string_view::npos && endsTheAddress && group.find('.') != group.npos)
      return isIPv4(group) ? std::optional(groups + 2) : std::nullopt;
    if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), isHexDigit))
      return std::nullopt;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    side.remove_prefix(colon + 1);
  }
}

// An IPv6 address as the resolvers read it, with a zone ("%12", "%eth0") if
// any.
bool isIPv6(std::string_view text) {
  if (std::size_t percent = text.find('%'); percent != std::string_view::npos) {
    std::string_view zone = text.substr(percent + 1);
    if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) {
          return isAlnum(c) || c == '-' || c == '_' || c == '.';
        }))
      return false;
    text = text.substr(0, percent);
  }
  if (text.find(':') == std::string_view::npos) return false;
  std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return groupCount(text, true) == 8;
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  std::optional<int> before = groupCount(text.substr(0, gap), false);
  std::optional<int> after = groupCount(text.substr(gap + 2), true);
  return before && after && *before + *after <= 7;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

// "pc:4242", "192.168.1.2:4242", "[::1]:4242" and "pc:": one colon, and only
// digits after it.
bool holdsPort(std::string_view host) {
  std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view before = host.substr(0, colon), after = host.substr(colon + 1);
  if (!std::all_of(after.begin(), after.end(), isDigit)) return false;
  if (before.front() == '[' && before.back() == ']')
    return isIPv6(before.substr(1, before.size() - 2));
  return before.find(':') == std::string_view::npos;
}

// The name rule of checkHost, once the length is known to fit.
bool isName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return false;
  if (std::all_of(name.begin(), name.end(), [](char c) { return isDigit(c) || c == '.'; }))
    return false;
  for (;;) {
    std::size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return isAlnum(c) || c == '-' || c == '_'; }))
      return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

HostValue refuse(std::string why) {
  return {"", "", std::move(why)};
}

}  // namespace

HostValue checkHost(std::string_view host) {
  if (host.empty()) return refuse("it is empty");
  bool invisible = false, space = false;
  for (std::size_t at = 0; at < host.size();) {
    std::optional<char32_t> point = nextCodePoint(host, at);
    if (!point) return refuse("it is not UTF-8 text");
    // White space first: tab, line feed and carriage return are control
    // characters too, but a player sees the gap they leave.
    if (isSpace(*point))
      space = true;
    else if (isInvisible(*point))
      invisible = true;
  }
  if (invisible) return refuse(kInvisible);
  if (space) return refuse("it holds white space");

  const std::string text(host);
  if (isIPv6(host)) return {text, "[" + text + "]", std::nullopt};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
      isIPv6(host.substr(1, host.size() - 2)))
    return {text.substr(1, text.size() - 2), text, std::nullopt};
  if (isIPv4(host)) return {text, text, std::nullopt};

  if (host.find("://") != std::string_view::npos || startsWithIgnoringCase(host, "http:") ||
      startsWithIgnoringCase(host, "https:"))
    return refuse(kWebAddress);
  if (holdsPort(host)) return refuse(kPortInside);
  std::size_t length = host.size() - (host.back() == '.' ? 1 : 0);
  if (length > kMaxHostBytes)
    return refuse("it is longer than " + std::to_string(kMaxHostBytes) + " bytes");
  if (!isName(host)) return refuse(kOtherCharacters);
  return {text, text, std::nullopt};
}

PortValue checkPort(std::string_view port) {
  constexpr const char* kRange = "it must be a whole number from 1 to 65535";
  if (port.empty()) return {"", "it is empty"};
  std::uint32_t number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return {"", kRange};
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number > 65535) return {"", kRange};
  }
  if (number == 0) return {"", kRange};
  return {std::to_string(number), std::nullopt};
}

Destination checkDestination(std::string_view host, std::string_view port) {
  HostValue checkedHost = checkHost(host);
  if (checkedHost.refusal) {
    return {"", "", std::string(host) + ":" + std::string(port),
            "Invalid host: " + *checkedHost.refusal};
  }
  PortValue checkedPort = checkPort(port);
  if (checkedPort.refusal) {
    return {"", "", checkedHost.shown + ":" + std::string(port),
            "Invalid port: " + *checkedPort.refusal};
  }
  return {checkedHost.lookup, checkedPort.text, checkedHost.shown + ":" + checkedPort.text,
          std::nullopt};
}

}  // namespace posebridge
