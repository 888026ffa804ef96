#include "platform/paths.h"

#include <gtest/gtest.h>

namespace posebridge::platform {
namespace {

struct JoinCase {
  PathStyle style;
  const char* base;
  const char* name;
  const char* joined;
};

TEST(PathRules, JoinFollowsThePlatformRules) {
  const JoinCase cases[] = {
      {PathStyle::posix, "/home/u/.config", "Posebridge", "/home/u/.config/Posebridge"},
      {PathStyle::posix, "/home/u/.config/", "Posebridge", "/home/u/.config/Posebridge"},
      {PathStyle::posix, "/a//b/./c/../", "config.cfg", "/a/b/config.cfg"},
      {PathStyle::posix, "/..", "x", "/x"},
      {PathStyle::posix, "../a/..", "..", "../.."},
      {PathStyle::posix, "rel", "x", "rel/x"},
      {PathStyle::posix, "", "x", "x"},
      {PathStyle::posix, "/a", "/b", "/a/b"},
      {PathStyle::posix, "C:\\x", "y", "C:\\x/y"},  // a backslash is a plain character here
      {PathStyle::windows, "C:\\Users\\Иван\\AppData\\Roaming", "Posebridge",
       "C:\\Users\\Иван\\AppData\\Roaming\\Posebridge"},
      {PathStyle::windows, "C:/Users/x/", "Posebridge", "C:\\Users\\x\\Posebridge"},
      {PathStyle::windows, "C:\\a\\\\b\\.\\", "config.cfg", "C:\\a\\b\\config.cfg"},
      {PathStyle::windows, "C:\\a\\..\\..\\b", "c", "C:\\b\\c"},
      {PathStyle::windows, "C:\\", "Posebridge", "C:\\Posebridge"},
      // A bare drive: relative to that drive's current folder.
      {PathStyle::windows, "C:", "Posebridge", "C:Posebridge"},
      {PathStyle::windows, "\\\\server\\share", "Posebridge", "\\\\server\\share\\Posebridge"},
      {PathStyle::windows, "//server/share/roaming", "P", "\\\\server\\share\\roaming\\P"},
      // Joining never makes a share out of two rooted pieces.
      {PathStyle::windows, "\\", "\\x", "\\x"},
      {PathStyle::windows, "relative\\dir", "x", "relative\\dir\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinPath(c.base, c.name, c.style), c.joined)
        << c.base << " + " << c.name << (c.style == PathStyle::windows ? " (windows)" : " (posix)");
  }
}

TEST(PathRules, CleanOfNothingIsDot) {
  EXPECT_EQ(cleanPath("", PathStyle::posix), ".");
  EXPECT_EQ(cleanPath("a/..", PathStyle::posix), ".");
  EXPECT_EQ(cleanPath("C:", PathStyle::windows), "C:.");
  EXPECT_EQ(cleanPath("C:\\..", PathStyle::windows), "C:\\");
}

TEST(PathRules, ParentFolder) {
  EXPECT_EQ(parentFolder("/a/b/config.cfg", PathStyle::posix), "/a/b");
  EXPECT_EQ(parentFolder("/config.cfg", PathStyle::posix), "/");
  EXPECT_EQ(parentFolder("config.cfg", PathStyle::posix), ".");
  EXPECT_EQ(parentFolder("C:\\Users\\x\\Posebridge\\config.cfg", PathStyle::windows),
            "C:\\Users\\x\\Posebridge");
  EXPECT_EQ(parentFolder("C:\\config.cfg", PathStyle::windows), "C:\\");
  EXPECT_EQ(parentFolder("C:Posebridge", PathStyle::windows), "C:");
}

TEST(PathRules, FileName) {
  EXPECT_EQ(fileName("/opt/ot/opentrack.exe", PathStyle::posix), "opentrack.exe");
  EXPECT_EQ(fileName("a\\b.exe", PathStyle::posix), "a\\b.exe");
  EXPECT_EQ(fileName("/opt/ot/", PathStyle::posix), "");
  EXPECT_EQ(fileName("C:\\Program Files\\opentrack\\opentrack.exe", PathStyle::windows),
            "opentrack.exe");
  EXPECT_EQ(fileName("C:/ot/Пример.exe", PathStyle::windows), "Пример.exe");
  EXPECT_EQ(fileName("C:opentrack.exe", PathStyle::windows), "opentrack.exe");
  EXPECT_EQ(fileName("\\\\server\\share\\ot.exe", PathStyle::windows), "ot.exe");
  EXPECT_EQ(fileName("opentrack.exe", PathStyle::windows), "opentrack.exe");
  EXPECT_EQ(fileName("C:\\ot\\", PathStyle::windows), "");
}

}  // namespace
}  // namespace posebridge::platform
