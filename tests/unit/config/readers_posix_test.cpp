#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "support/config_fixture.h"

// The readers' failures as POSIX words them, and the files only POSIX has.

namespace posebridge {
namespace {

using test_support::fatalLine;

class PosixReaders : public test_support::ConfigFolder {};

TEST_F(PosixReaders, MissingFileEndsTheProgram) {
  // ReadConfig's message is the error's text alone.
  EXPECT_EXIT(ReadConfig(file), testing::ExitedWithCode(1),
              fatalLine("open [^ ]*/Posebridge/config.cfg: No such file or directory\n$"));
  EXPECT_EXIT(getConfigPath("host"), testing::ExitedWithCode(1),
              fatalLine("Error opening config file: open [^ ]*/Posebridge/config.cfg: No such "
                        "file or directory\n$"));
}

// The launch routes' lookup gives a missing file back, and only that.
TEST_F(PosixReaders, LookupConfigPathTellsOfAMissingFileAndEndsOnAnyOtherOpenError) {
  ConfigPathLookup lookup = lookupConfigPath("host");
  EXPECT_EQ(lookup.value, "");
  ASSERT_TRUE(lookup.missing);
  EXPECT_EQ(*lookup.missing, "open " + file + ": No such file or directory");

  writeConfig("host=h");
  lookup = lookupConfigPath("host");
  EXPECT_EQ(lookup.value, "h");
  EXPECT_EQ(lookup.missing, std::nullopt);

  // A file where the folder should be: the system doesn't say "no such file".
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "";
  EXPECT_EXIT(lookupConfigPath("host"), testing::ExitedWithCode(1),
              fatalLine("Error opening config file: open [^ ]*/Posebridge/config.cfg: Not a "
                        "directory\n$"));
}

TEST_F(PosixReaders, ReadErrorEndsTheProgram) {
  std::filesystem::create_directories(file);  // opens, but can't be read
  EXPECT_EXIT(ReadConfig(file), testing::ExitedWithCode(1),
              fatalLine("read [^ ]*/config.cfg: Is a directory\n$"));
  EXPECT_EXIT(getConfigPath("host"), testing::ExitedWithCode(1),
              fatalLine("Error reading config file: read [^ ]*/config.cfg: Is a directory\n$"));
}

TEST_F(PosixReaders, AFileThatNeverEndsEndsTheProgramAtItsFirstLine) {
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink("/dev/zero", file);
  EXPECT_EXIT(ReadConfig(file), testing::ExitedWithCode(1),
              fatalLine("read .*config.cfg: line longer than 65535 bytes\n$"));
  EXPECT_EXIT(getConfigPath("host"), testing::ExitedWithCode(1),
              fatalLine("Error reading config file: read .*line longer than 65535 bytes\n$"));
}

}  // namespace
}  // namespace posebridge
