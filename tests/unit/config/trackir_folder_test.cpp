#include "config/trackir_folder.h"

#include <gtest/gtest.h>

namespace posebridge {
namespace {

struct TrackirCase {
  platform::PathStyle style;
  const char* chosen;
  const char* stored;
};

TEST(TrackirPathRule, DropsTheExecutableAndTrailingSeparators) {
  const TrackirCase cases[] = {
      {platform::PathStyle::windows,
       "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\\TrackIR5.exe",
       "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5"},
      {platform::PathStyle::windows, "C:\\TrackIR5.exe", "C:"},
      {platform::PathStyle::windows, "D:\\games\\\\\\TrackIR5.exe", "D:\\games"},
      // Case matters: the name stays, and so does the whole path.
      {platform::PathStyle::windows, "D:\\tools\\trackir5.exe", "D:\\tools\\trackir5.exe"},
      // Only the last 12 bytes are compared, not the whole file name.
      {platform::PathStyle::windows, "D:\\tools\\MyTrackIR5.exe", "D:\\tools\\My"},
      {platform::PathStyle::windows, "TrackIR5.exe", ""},
      {platform::PathStyle::windows, "D:\\other.exe", "D:\\other.exe"},
      // Windows style strips backslashes only.
      {platform::PathStyle::windows, "D:/x/TrackIR5.exe", "D:/x/"},
      {platform::PathStyle::posix, "/opt/NaturalPoint/TrackIR5/TrackIR5.exe",
       "/opt/NaturalPoint/TrackIR5"},
      {platform::PathStyle::posix, "/TrackIR5.exe", ""},
      {platform::PathStyle::posix, "/opt/x//TrackIR5.exe", "/opt/x"},
      {platform::PathStyle::posix, "C:\\TrackIR5\\TrackIR5.exe", "C:\\TrackIR5"},
      {platform::PathStyle::posix, "/opt/x/opentrack", "/opt/x/opentrack"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trackirFolderFromPath(c.chosen, c.style), c.stored) << c.chosen;
}

TEST(TrackIRFiles, FolderTextIsUsedAsGiven) {
  // A folder that ends in a separator keeps it: two before the file name.
  EXPECT_EQ(trackIRExecutable("C:\\TrackIR\\", '\\'), "C:\\TrackIR\\\\TrackIR5.exe");
  EXPECT_EQ(trackIRExecutable("/opt/trackir", '/'), "/opt/trackir/TrackIR5.exe");
  const std::string separator(1, platform::kPathSeparator);
  EXPECT_EQ(trackIRLibraryPath("C:\\\\TrackIR5"), "C:\\\\TrackIR5" + separator + "NPClient64.dll");
  EXPECT_EQ(trackIRLibraryPath(""), separator + "NPClient64.dll");
}

}  // namespace
}  // namespace posebridge
