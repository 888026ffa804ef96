#include "bridge/trackir_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace posebridge {
namespace {

TEST(TrackIRProcessIds, TakesTheIdAfterEachTrackIRName) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<long> ids;
  };
  const std::string header =
      "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
      "========================= ======== ================ =========== ============\r\n";
  const Case cases[] = {
      {"tasklist's own form",
       header + "System                           4 Services                   0        144 K\r\n"
                "TrackIR5.exe                  4242 Console                    1     20,000 K\r\n",
       {4242}},
      {"two of them, sorted",
       header + "TrackIR5.exe                  9000 Console  1  1 K\r\n"
                "TrackIR5.exe                   812 Console  1  1 K\r\n",
       {812, 9000}},
      {"not there", header + "opentrack.exe                 1234 Console  1  1 K\r\n", {}},
      {"empty", "", {}},
      // The start's check finds the name anywhere; so does the watch, and a
      // line without a number still counts as TrackIR.
      {"no number on its line", "TrackIR5.exe\nopentrack.exe 77\n", {0}},
      {"last line without a line feed", "TrackIR5.exe 31", {31}},
      {"a number far too long is cut", "TrackIR5.exe 99999999999999999999999\n", {999999999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trackIRProcessIds(c.list), c.ids);
  }
}

TEST(TrackIRWatch, TheWordChangesWhenTrackIRGoesComesOrIsAnotherProcess) {
  TrackIRWatch watch;
  const TrackIRWatch::Word started = watch.word();
  EXPECT_FALSE(TrackIRWatch::gone(started));
  watch.observe({4242});  // the TrackIR that the start registered with
  EXPECT_EQ(watch.word(), started);
  watch.observe({4242});
  EXPECT_EQ(watch.word(), started);

  watch.observe({});
  const TrackIRWatch::Word gone = watch.word();
  EXPECT_TRUE(TrackIRWatch::gone(gone));
  watch.observe({});
  EXPECT_EQ(watch.word(), gone);

  watch.observe({5000});
  const TrackIRWatch::Word back = watch.word();
  EXPECT_FALSE(TrackIRWatch::gone(back));
  EXPECT_NE(back, started);

  // Closed and opened again between two readings: another process id.
  watch.observe({5100});
  EXPECT_FALSE(TrackIRWatch::gone(watch.word()));
  EXPECT_NE(watch.word(), back);
}

TEST(TrackIRWatch, AFirstReadingWithoutTrackIRIsGone) {
  TrackIRWatch watch;
  watch.observe({});
  EXPECT_TRUE(TrackIRWatch::gone(watch.word()));
}

}  // namespace
}  // namespace posebridge
