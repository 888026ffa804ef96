#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "platform/error.h"
#include "support/config_fixture.h"

// The readers' failures as Windows reports them.

namespace posebridge {
namespace {

using test_support::fatalLine;

class WindowsReaders : public test_support::ConfigFolder {};

// Windows says "path not found" when the folder is missing and "file not
// found" when only the file is: both are a missing file.
TEST_F(WindowsReaders, AMissingFolderOrFileIsMissing) {
  ConfigPathLookup noFolder = lookupConfigPath("host");
  EXPECT_EQ(noFolder.missing, "open " + file + ": " + platform::errorText(ERROR_PATH_NOT_FOUND));

  std::filesystem::create_directories(test_support::fsPath(folder));
  ConfigPathLookup noFile = lookupConfigPath("host");
  EXPECT_EQ(noFile.missing, "open " + file + ": " + platform::errorText(ERROR_FILE_NOT_FOUND));
}

TEST_F(WindowsReaders, MissingFileEndsTheProgram) {
  EXPECT_EXIT(ReadConfig(file), testing::ExitedWithCode(1),
              fatalLine("open [^ ]*\\\\Posebridge\\\\config.cfg: .+\n$"));
  EXPECT_EXIT(
      getConfigPath("host"), testing::ExitedWithCode(1),
      fatalLine("Error opening config file: open [^ ]*\\\\Posebridge\\\\config.cfg: .+\n$"));
}

// A folder can't be opened as a file: the open fails, and since something
// has the name, that is no missing file.
TEST_F(WindowsReaders, AFolderInThePlaceOfTheFileEndsTheProgram) {
  std::filesystem::create_directories(test_support::fsPath(file));
  EXPECT_EXIT(ReadConfig(file), testing::ExitedWithCode(1),
              fatalLine("open [^ ]*\\\\config.cfg: .+\n$"));
  EXPECT_EXIT(lookupConfigPath("host"), testing::ExitedWithCode(1),
              fatalLine("Error opening config file: open [^ ]*\\\\config.cfg: .+\n$"));
}

TEST_F(WindowsReaders, AUserFolderWithACyrillicName) {
  const std::string user = join(home, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
  test_support::setEnv("APPDATA", user);
  const std::string path = join(join(user, "Posebridge"), "config.cfg");
  std::filesystem::create_directories(test_support::fsPath(join(user, "Posebridge")));
  std::ofstream(test_support::fsPath(path), std::ios::binary) << "host=h\r\nport=1\r\n";
  EXPECT_EQ(appDataConfigPath(), path);
  EXPECT_EQ(ReadConfig(path), (ConfigMap{{"host", "h"}, {"port", "1"}}));
  EXPECT_EQ(getConfigPath("port"), "1");
}

}  // namespace
}  // namespace posebridge
