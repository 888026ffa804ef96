#pragma once

// Text compared without case, as Windows compares file names and as a name
// typed once in capitals and once not is still the same name: each code
// point folded to its small letter, for the Latin, Greek, Cyrillic and
// Armenian alphabets and the full-width Latin letters. ASCII alone would miss
// a Cyrillic user name ("Иван" against "иван").

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace posebridge {

// The small letter of `point` (a capital of those alphabets), else `point`.
char32_t foldCodePoint(char32_t point);

// UTF-8 text as folded code points, with where each one starts in the text.
// A byte that starts no well-formed UTF-8 sequence stands for itself as a
// code point of its own that no character folds to (0xDC00 plus the byte),
// so that broken text never matches good text.
struct FoldedText {
  std::u32string points;
  std::vector<std::size_t> starts;  // one per code point, then the text's length
};
FoldedText foldCase(std::string_view utf8);

// Whether `a` and `b` are the same text without case.
bool equalsFolded(std::string_view a, std::string_view b);

}  // namespace posebridge
