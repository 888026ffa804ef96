#include "programs/head_tracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace posebridge {
namespace {

constexpr const char* kOpentrack = "C:\\Program Files (x86)\\opentrack\\opentrack.exe";
constexpr const char* kTrackIR = "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5";

TEST(HeadTrackerOwner, TheKeysFolderHeldAgainstBothPrograms) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
    HeadTrackerOwner owner;
  } cases[] = {
      // As opentrack writes it: forward slashes and a trailing "/".
      {"opentrack's own form", "C:/Program Files (x86)/opentrack/modules/",
       HeadTrackerOwner::opentrack},
      {"backslashes", "C:\\Program Files (x86)\\opentrack\\modules", HeadTrackerOwner::opentrack},
      {"other letter case", "c:/PROGRAM FILES (X86)/OpenTrack/Modules",
       HeadTrackerOwner::opentrack},
      {"several trailing separators", "C:\\Program Files (x86)\\opentrack\\modules\\\\/",
       HeadTrackerOwner::opentrack},
      {"mixed separators", "C:/Program Files (x86)\\opentrack/modules\\",
       HeadTrackerOwner::opentrack},
      {"TrackIR's folder", "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\",
       HeadTrackerOwner::trackir},
      {"TrackIR's, forward slashes and lower case", "c:/program files (x86)/naturalpoint/trackir5",
       HeadTrackerOwner::trackir},
      {"opentrack's install folder itself", "C:/Program Files (x86)/opentrack/",
       HeadTrackerOwner::other},
      {"a folder inside modules", "C:/Program Files (x86)/opentrack/modules/x",
       HeadTrackerOwner::other},
      {"a custom folder", "D:\\Games\\headtracking", HeadTrackerOwner::other},
      {"blank, as opentrack leaves it", "", HeadTrackerOwner::none},
      {"spaces", "  ", HeadTrackerOwner::none},
      {"missing", std::nullopt, HeadTrackerOwner::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(headTrackerOwner(c.key, kOpentrack, kTrackIR), c.owner) << c.name;
}

TEST(HeadTrackerOwner, CyrillicFoldersCompareWithoutCase) {
  EXPECT_EQ(headTrackerOwner("c:/игры/OPENTRACK/modules/", "C:\\Игры\\opentrack\\opentrack.exe",
                             "D:\\ТРЕКЕР"),
            HeadTrackerOwner::opentrack);
  EXPECT_EQ(headTrackerOwner("d:/трекер/", "C:\\Игры\\opentrack\\opentrack.exe", "D:\\ТРЕКЕР"),
            HeadTrackerOwner::trackir);
  EXPECT_EQ(headTrackerOwner("d:/трекер2/", "", "D:\\ТРЕКЕР"), HeadTrackerOwner::other);
}

// Without a configured program nothing is taken for its folder, not even a
// key that is a bare drive.
TEST(HeadTrackerOwner, AnUnsetProgramOwnsNothing) {
  EXPECT_EQ(headTrackerOwner("C:\\", "", ""), HeadTrackerOwner::other);
  EXPECT_EQ(headTrackerOwner("modules", "opentrack.exe", ""), HeadTrackerOwner::other);
  EXPECT_EQ(opentrackModulesFolder(""), "");
  EXPECT_EQ(opentrackModulesFolder(kOpentrack), "C:\\Program Files (x86)\\opentrack\\modules");
}

}  // namespace
}  // namespace posebridge
