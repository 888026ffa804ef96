#include "programs/process_match.h"

#include <gtest/gtest.h>

#include <string>

namespace posebridge {
namespace {

const std::string kHeader =
    "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
    "========================= ======== ================ =========== ============\r\n"
    "System Idle Process              0 Services                   0          8 K\r\n";

TEST(ProcessMatch, FollowsTheMultiLineExpressions) {
  struct Case {
    const char* what;
    std::string text;
    bool trackIR, opentrack;
  } cases[] = {
      {"padded TrackIR line, no opentrack",
       kHeader + "TrackIR5.exe                  4242 Console                    1     20,000 K\r\n",
       true, false},
      {"both, LF lines", "TrackIR5.exe   1\nopentrack.exe  2\n", true, true},
      {"at the very start, one space then the end", "opentrack.exe ", false, true},
      {"other letter case", "OpenTrack.exe  2\ntrackir5.exe  1\n", false, false},
      {"any character stands for the dot", "opentrack_exe  2\nTrackIR5-exe 1\n", true, true},
      {"a two-byte character stands for the dot",
       "opentrack\xC3\xA9"
       "exe 2\n",
       false, true},
      {"a stray byte stands for the dot",
       "TrackIR5\xFF"
       "exe 2\n",
       true, false},
      {"a line feed does not stand for the dot", "opentrack\nexe 2\n", false, false},
      {"a longer name that begins with it", "opentrack.exe2  2\nTrackIR5.exes 1\n", false, false},
      {"the name later in the line", "  TrackIR5.exe 1\nsvchost.exe opentrack.exe 2\n", false,
       false},
      {"nothing after the name", "x\nTrackIR5.exe", false, false},
      {"a tab, a form feed, a carriage return after the name", "TrackIR5.exe\t1\nopentrack.exe\r\n",
       true, true},
      {"form feed counts as white space", "opentrack.exe\f", false, true},
      {"vertical tab does not", "opentrack.exe\v2\n", false, false},
      {"the line feed itself is white space", "opentrack.exe\nnext", false, true},
      {"after a carriage return is not a line start", "x\rTrackIR5.exe 1\n", false, false},
      {"empty output", "", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lineStartsWithImage(c.text, kTrackIRImage), c.trackIR) << c.what;
    EXPECT_EQ(lineStartsWithImage(c.text, kOpentrackImage), c.opentrack) << c.what;
  }
}

// opentrack's UDP input shares its port, so a second copy starts without an
// error: the count is what shows it.
TEST(ProcessMatch, CountsTheProcessesThatCarryTheName) {
  const std::string line =
      "opentrack.exe                 4243 Console                    1  1 K\r\n";
  const std::string notOpentrack =
      "OpenTrack.exe                 4244 Console    1  1 K\r\n"  // other case
      "opentrack.exe2                4245 Console    1  1 K\r\n"  // a longer name
      "svchost.exe  opentrack.exe    4246 Console    1  1 K\r\n"  // later in the line
      " opentrack.exe                4247 Console    1  1 K\r\n"  // not at the start
      "opentrack\nexe 4248\r\n";                                  // cut by a line feed
  struct Case {
    const char* what;
    std::string text;
    size_t count;
  } cases[] = {
      {"none", kHeader + notOpentrack, 0},
      {"one among others", kHeader + notOpentrack + line, 1},
      {"three, one of them by the dot's wider meaning",
       kHeader + line + notOpentrack + line + "opentrack_exe 4249\r\n", 3},
      {"two in a row with nothing between", "opentrack.exe\nopentrack.exe\n", 2},
      {"blank lines between", "opentrack.exe \n\n\t\nopentrack.exe 7", 2},
      {"the last without white space after it", line + "opentrack.exe", 1},
      {"empty output", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countLinesStartingWithImage(c.text, kOpentrackImage), c.count) << c.what;
    EXPECT_EQ(lineStartsWithImage(c.text, kOpentrackImage), c.count > 0) << c.what;
  }
  EXPECT_EQ(countLinesStartingWithImage(kHeader + line + line, kTrackIRImage), 0u);
}

}  // namespace
}  // namespace posebridge
