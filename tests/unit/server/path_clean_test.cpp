#include "server/path_clean.h"

#include <gtest/gtest.h>

namespace posebridge {
namespace {

struct PathCase {
  const char* in;
  const char* out;
};

TEST(CleanPath, FoldsSlashesDotsAndDotDots) {
  const PathCase cases[] = {
      {"", "."},
      {"abc", "abc"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"/", "/"},
      {"/abc", "/abc"},
      {"abc/", "abc"},
      {"./", "."},
      {"../", ".."},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/..", "/"},
      {"/../auth.html", "/auth.html"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"/a/.../b", "/a/.../b"},
      {"/..a/b..", "/..a/b.."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << "input " << c.in;
}

TEST(CleanRequestPath, RootsThePathAndKeepsATrailingSlash) {
  const PathCase cases[] = {
      {"", "/"},
      {"/", "/"},
      {"auth.html", "/auth.html"},
      {"//auth.html", "/auth.html"},
      {"/auth.html/", "/auth.html/"},
      {"/a//b//", "/a/b/"},
      {"/a/./", "/a/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"/a/.", "/a"},
      {"//", "/"},
      {"/keep-alive", "/keep-alive"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanRequestPath(c.in), c.out) << "input " << c.in;
}

}  // namespace
}  // namespace posebridge
