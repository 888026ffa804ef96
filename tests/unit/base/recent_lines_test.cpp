#include "base/recent_lines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/log.h"

namespace posebridge {
namespace {

using Clock = RecentLines::Clock;

// 2026/12/15 19:14:28 plus `seconds`, in local time.
Clock::time_point at(int seconds) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 19;
  t.tm_min = 14;
  t.tm_sec = 28 + seconds;
  t.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&t));
}

std::string texts(const RecentLines::Snapshot& snapshot) {
  std::string joined;
  for (const auto& line : snapshot.lines) joined += line.text + "|";
  return joined;
}

TEST(RecentLines, TheOldestGoFirstByCountOrBySize) {
  // Each line's size is its text and 21 bytes: the date, the time and the
  // line feed.
  struct Case {
    const char* name;
    std::size_t maxLines, maxBytes;
    std::vector<std::string> added;
    std::string kept;
    std::uint64_t dropped;
  } cases[] = {
      {"room for all", 5, 1000, {"a", "b", "c"}, "a|b|c|", 0},
      {"by count", 3, 1000, {"a", "b", "c", "d", "e"}, "c|d|e|", 2},
      {"by size: two of 22 bytes fit in 44", 100, 44, {"a", "b", "c"}, "b|c|", 1},
      {"by size: one byte short", 100, 43, {"a", "b", "c"}, "c|", 2},
      {"a long line pushes out several",
       100,
       70,
       {"a", "b", "c", std::string(40, 'x')},
       std::string(40, 'x') + "|",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecentLines lines(c.maxLines, c.maxBytes);
    for (const std::string& text : c.added) lines.add(text, at(0));
    RecentLines::Snapshot snapshot = lines.last();
    EXPECT_EQ(texts(snapshot), c.kept);
    EXPECT_EQ(snapshot.dropped, c.dropped);
  }
}

TEST(RecentLines, TheProgramsBoundsAre500LinesAnd256KB) {
  RecentLines lines;
  for (int i = 0; i < 600; ++i) lines.add("line " + std::to_string(i), at(0));
  RecentLines::Snapshot snapshot = lines.last();
  ASSERT_EQ(snapshot.lines.size(), 500u);
  EXPECT_EQ(snapshot.lines.front().text, "line 100");
  EXPECT_EQ(snapshot.dropped, 100u);

  // Lines of 1021 bytes each: 256 of them fit in 256 KB.
  for (int i = 0; i < 300; ++i) lines.add(std::string(1000, 'x'), at(0));
  snapshot = lines.last();
  EXPECT_EQ(snapshot.lines.size(), 256u);
  EXPECT_LE(formatLines(snapshot).size() - std::string("… 644 earlier lines dropped\n").size(),
            RecentLines::kMaxBytes);
  EXPECT_EQ(snapshot.dropped, 600u + 300u - 256u);
}

// A line larger than the whole store is kept in part, cut between
// characters, never inside one.
TEST(RecentLines, ALineLargerThanTheStoreIsCutBetweenCharacters) {
  RecentLines lines(10, 30);
  lines.add("ёёёёёё", at(0));  // 12 bytes, 9 of them fit
  RecentLines::Snapshot snapshot = lines.last();
  ASSERT_EQ(snapshot.lines.size(), 1u);
  EXPECT_EQ(snapshot.lines[0].text, "ёёёё");
}

TEST(RecentLines, TheNewestFewAndWhatCameBefore) {
  RecentLines lines(3, 1000);
  for (const char* text : {"a", "b", "c", "d"}) lines.add(text, at(0));
  RecentLines::Snapshot snapshot = lines.last(2);
  EXPECT_EQ(texts(snapshot), "c|d|");
  EXPECT_EQ(snapshot.dropped, 2u);  // one dropped from the store, one left out
  EXPECT_EQ(texts(lines.last(0)), "");
  EXPECT_EQ(lines.last(0).dropped, 4u);
}

TEST(RecentLines, PrintedOldestFirstWithTheirTimesAndWhatWasDropped) {
  RecentLines lines(2, 1000);
  lines.add("[OK] TrackIR is running", at(0));
  lines.add("Application started", at(1));
  EXPECT_EQ(formatLines(lines.last()),
            "2026/12/15 19:14:28 [OK] TrackIR is running\n"
            "2026/12/15 19:14:29 Application started\n");
  lines.add("Application stopped", at(72));
  EXPECT_EQ(formatLines(lines.last()),
            "… 1 earlier lines dropped\n"
            "2026/12/15 19:14:29 Application started\n"
            "2026/12/15 19:15:40 Application stopped\n");
  EXPECT_EQ(formatLines(RecentLines(5, 100).last()), "");
}

TEST(RecentLines, ConsoleAndLogLinesAreKept) {
  testing::internal::CaptureStdout();
  consoleLine("[Info] a console line");
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  logLine("a log line");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(texts(recentLines().last(2)), "[Info] a console line|a log line|");
}

}  // namespace
}  // namespace posebridge
