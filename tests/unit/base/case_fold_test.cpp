#include "base/case_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace posebridge {
namespace {

TEST(CaseFold, CapitalsOfEachAlphabetMeetTheirSmallLetters) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"OpenTrack", "opentrack", true},
      {"ИВАН", "иван", true},
      {"Ёлка", "ёлка", true},    // U+0401, outside the main Cyrillic block
      {"Ґанна", "ґанна", true},  // Ukrainian, in the pairs after it
      {"ÉCOLE", "école", true},
      {"ŁÓDŹ", "łódź", true},  // Latin Extended-A, both orders of pairs
      {"ΣΟΦΙΑ", "σοφια", true},
      {"ΟΔΥΣΣΕΑΣ", "οδυσσεας", true},  // the final sigma is a sigma
      {"ＡＢＣ", "ａｂｃ", true},      // full-width
      {"иван", "ивана", false},
      {"Иван", "Ivan", false},
      {"e", "é", false},        // no accent is dropped
      {"\xC3", "\xE3", false},  // broken bytes stay apart
      {"\xFF", "\xFF", true},
  };
  for (const Case& c : cases) EXPECT_EQ(equalsFolded(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(CaseFold, EachCodePointKeepsWhereItStarts) {
  FoldedText folded = foldCase("Aй\xFFz");
  EXPECT_EQ(folded.points, (std::u32string{U'a', U'й', char32_t(0xDCFF), U'z'}));
  EXPECT_EQ(folded.starts, (std::vector<std::size_t>{0, 1, 3, 4, 5}));
}

}  // namespace
}  // namespace posebridge
