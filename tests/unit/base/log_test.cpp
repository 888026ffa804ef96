#include "base/log.h"

#include <gtest/gtest.h>

namespace posebridge {
namespace {

TEST(LogLine, DateAndTimeInFrontWithZeroPadding) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;  // January
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(formatLogLine(t, "listen tcp"), "2026/01/05 07:03:09 listen tcp");
  t.tm_hour = 23;
  EXPECT_EQ(formatLogLine(t, ""), "2026/01/05 23:03:09 ");
}

TEST(LogLine, FatalWritesOneLineAndEndsWithStatusOne) {
  EXPECT_EXIT(fatal("Failed to open browser: no xdg-open"), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "Failed to open browser: no xdg-open\n$");
}

}  // namespace
}  // namespace posebridge
