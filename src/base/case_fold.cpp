#include "base/case_fold.h"

namespace posebridge {
namespace {

// Capitals at even code points, each followed by its small letter.
bool evenPair(char32_t p, char32_t first, char32_t last) {
  return p >= first && p <= last && (p - first) % 2 == 0;
}

// The next code point of `text` from `at`, moving `at` past it.
char32_t decode(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  bool good = length != 0 && lead <= 0xF4 && at + length <= text.size();
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; good && i < length; ++i) {
    good = (byte(at + i) & 0xC0) == 0x80;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (good)
    good = point >= kSmallest[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
  if (!good) {
    ++at;
    return 0xDC00 + lead;
  }
  at += length;
  return point;
}

}  // namespace

char32_t foldCodePoint(char32_t p) {
  if (p < 0x80) return p >= 'A' && p <= 'Z' ? p + 0x20 : p;
  // Latin-1 and Latin Extended-A.
  if (p >= 0xC0 && p <= 0xDE && p != 0xD7) return p + 0x20;
  if (p == 0x130) return 'i';
  if (p == 0x178) return 0xFF;
  if (p == 0x17F) return 's';
  if (evenPair(p, 0x100, 0x12E) || evenPair(p, 0x132, 0x136) || evenPair(p, 0x14A, 0x176))
    return p + 1;
  if ((p >= 0x139 && p <= 0x147 && p % 2 == 1) || (p >= 0x179 && p <= 0x17D && p % 2 == 1))
    return p + 1;
  // Greek.
  if (p == 0x386) return 0x3AC;
  if (p >= 0x388 && p <= 0x38A) return p + 0x25;
  if (p == 0x38C) return 0x3CC;
  if (p == 0x38E || p == 0x38F) return p + 0x3F;
  if ((p >= 0x391 && p <= 0x3A1) || (p >= 0x3A3 && p <= 0x3AB)) return p + 0x20;
  if (p == 0x3C2) return 0x3C3;  // the final sigma is a sigma
  // Cyrillic.
  if (p >= 0x400 && p <= 0x40F) return p + 0x50;
  if (p >= 0x410 && p <= 0x42F) return p + 0x20;
  if (evenPair(p, 0x460, 0x480) || evenPair(p, 0x48A, 0x4BE) || evenPair(p, 0x4D0, 0x52E))
    return p + 1;
  if (p == 0x4C0) return 0x4CF;
  if (p >= 0x4C1 && p <= 0x4CD && p % 2 == 1) return p + 1;
  // Armenian, Latin Extended Additional, full-width Latin.
  if (p >= 0x531 && p <= 0x556) return p + 0x30;
  if (evenPair(p, 0x1E00, 0x1E94) || evenPair(p, 0x1EA0, 0x1EFE)) return p + 1;
  if (p >= 0xFF21 && p <= 0xFF3A) return p + 0x20;
  return p;
}

FoldedText foldCase(std::string_view utf8) {
  FoldedText folded;
  folded.points.reserve(utf8.size());
  folded.starts.reserve(utf8.size() + 1);
  for (std::size_t at = 0; at < utf8.size();) {
    folded.starts.push_back(at);
    folded.points.push_back(foldCodePoint(decode(utf8, at)));
  }
  folded.starts.push_back(utf8.size());
  return folded;
}

bool equalsFolded(std::string_view a, std::string_view b) {
  return foldCase(a).points == foldCase(b).points;
}

}  // namespace posebridge
