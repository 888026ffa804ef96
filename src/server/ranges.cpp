#include "server/ranges.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <random>

#include "server/http.h"

namespace posebridge {
namespace {

std::string_view trimWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One or more digits; values beyond 64 bits saturate, which no size reaches.
std::optional<std::uint64_t> parseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace

RangeRequest parseRange(std::string_view header, std::uint64_t size) {
  const RangeRequest whole;
  std::size_t eq = header.find('=');
  if (eq == std::string_view::npos || !equalsIgnoringCase(header.substr(0, eq), "bytes"))
    return whole;

  RangeRequest result;
  bool anyItem = false;
  std::uint64_t total = 0;
  std::string_view set = header.substr(eq + 1);
  while (true) {
    std::size_t comma = set.find(',');
    std::string_view item = trimWhitespace(set.substr(0, comma));
    if (!item.empty()) {
      anyItem = true;
      std::size_t dash = item.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view first = item.substr(0, dash);
      std::string_view last = item.substr(dash + 1);
      std::optional<ByteRange> range;
      if (first.empty()) {
        // The last N bytes; a zero-length suffix selects nothing.
        auto suffix = parseDigits(last);
        if (!suffix) return whole;
        if (*suffix > 0 && size > 0) {
          std::uint64_t length = std::min(*suffix, size);
          range = ByteRange{size - length, length};
        }
      } else {
        auto start = parseDigits(first);
        if (!start) return whole;
        std::optional<std::uint64_t> end;
        if (!last.empty()) {
          end = parseDigits(last);
          if (!end || *end < *start) return whole;
        }
        if (*start < size) {
          std::uint64_t stop = end ? std::min(*end, size - 1) : size - 1;
          range = ByteRange{*start, stop - *start + 1};
        }
      }
      if (range) {
        // Checked before adding: on a file of 2^63 bytes or more, two
        // whole-file ranges would wrap the sum round to a small number.
        if (range->length > size - total) return whole;
        total += range->length;
        result.ranges.push_back(*range);
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (!anyItem) return whole;
  if (result.ranges.empty()) {
    result.outcome = RangeRequest::Outcome::kUnsatisfiable;
    return result;
  }
  result.outcome = RangeRequest::Outcome::kPartial;
  return result;
}

std::string contentRange(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.start) + "-" +
         std::to_string(range.start + range.length - 1) + "/" + std::to_string(size);
}

std::string makeBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string boundary;
  for (int word = 0; word < 4; ++word) {
    auto bits = static_cast<std::uint32_t>(device());
    for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) boundary.push_back(kHex[bits & 15]);
  }
  return boundary;
}

std::string multipartByteranges(std::string_view content, const std::vector<ByteRange>& ranges,
                                std::string_view contentType, std::string_view boundary) {
  std::string body;
  bool first = true;
  for (const ByteRange& range : ranges) {
    body += first ? "--" : "\r\n--";
    first = false;
    body += boundary;
    body += "\r\nContent-Range: " + contentRange(range, content.size());
    body += "\r\nContent-Type: ";
    body += contentType;
    body += "\r\n\r\n";
    body += content.substr(range.start, range.length);
  }
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  return body;
}

}  // namespace posebridge
