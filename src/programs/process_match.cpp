#include "programs/process_match.h"

#include <cstdint>

namespace posebridge {
namespace {

// The byte length of the UTF-8 sequence at the start of `text`, or 1 when
// no well-formed one starts there (a stray byte then counts as a character).
size_t characterLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  if (text.size() < length) return 1;
  if (byte(1) < low || byte(1) > high) return 1;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
  return length;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool matchesAt(std::string_view text, std::string_view name) {
  size_t at = 0;
  for (char wanted : name) {
    if (at >= text.size()) return false;
    if (wanted == '.') {
      if (text[at] == '\n') return false;
      at += characterLength(text.substr(at));
    } else {
      if (text[at] != wanted) return false;
      ++at;
    }
  }
  return at < text.size() && isSpace(text[at]);
}

// The line starts of `text` where `name` matches, counted up to `enough`.
size_t countMatches(std::string_view text, std::string_view name, size_t enough) {
  size_t count = 0;
  for (size_t start = 0; count < enough;) {
    if (matchesAt(text.substr(start), name)) ++count;
    size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return count;
}

}  // namespace

bool lineStartsWithImage(std::string_view text, std::string_view name) {
  return countMatches(text, name, 1) == 1;
}

size_t countLinesStartingWithImage(std::string_view text, std::string_view name) {
  return countMatches(text, name, SIZE_MAX);
}

}  // namespace posebridge
