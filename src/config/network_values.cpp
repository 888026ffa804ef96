#include "config/network_values.h"

#include <cstdint>

namespace posebridge {
namespace {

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

bool isControl(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

// Unicode's white space outside the control characters: a no-break space
// looks like nothing in a field and would reach the resolver all the same.
bool isSpace(char32_t point) {
  return point == 0x20 || point == 0xA0 || point == 0x1680 ||
         (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 ||
         point == 0x202F || point == 0x205F || point == 0x3000;
}

}  // namespace

std::optional<std::string> hostRefusal(std::string_view host) {
  if (host.empty()) return "it is empty";
  if (host.size() > kMaxHostBytes)
    return "it is longer than " + std::to_string(kMaxHostBytes) + " bytes";
  for (std::size_t at = 0; at < host.size();) {
    std::optional<char32_t> point = nextCodePoint(host, at);
    if (!point) return "it is not UTF-8 text";
    // A line feed would end the setting and start another: "x\nport=1".
    if (*point == '\t' || *point == '\n' || *point == '\r' || isSpace(*point))
      return "it holds white space";
    if (isControl(*point)) return "it holds a control character";
    // The readers skip a line with two "=", so the host would be lost.
    if (*point == '=') return "it holds \"=\"";
  }
  return std::nullopt;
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

}  // namespace posebridge
