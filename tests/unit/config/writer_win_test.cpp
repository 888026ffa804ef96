#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "platform/error.h"
#include "support/config_fixture.h"

// The writer as Windows shows it: APPDATA, drives and the system's words for
// its failures.

namespace posebridge {
namespace {

using test_support::fatalLine;

class WindowsWriter : public test_support::ConfigFolder {};

TEST_F(WindowsWriter, LocationIsInAppDataWithBackslashes) {
  EXPECT_EQ(GetConfigFilePath("Posebridge"), file);
  EXPECT_EQ(appDataConfigPath(), file);

  // Joining cleans the folder; the plain form keeps it as it is.
  test_support::setEnv("APPDATA", home + "\\\\x\\..\\");
  EXPECT_EQ(GetConfigFilePath("Posebridge"), file);
  EXPECT_EQ(appDataConfigPath(), home + "\\\\x\\..\\\\Posebridge\\config.cfg");
  test_support::setEnv("APPDATA", "C:/Users/x/AppData/Roaming");
  EXPECT_EQ(GetConfigFilePath("Posebridge"),
            "C:\\Users\\x\\AppData\\Roaming\\Posebridge\\config.cfg");
  // A bare drive is that drive's current folder: no separator after it.
  test_support::setEnv("APPDATA", "D:");
  EXPECT_EQ(GetConfigFilePath("Posebridge"), "D:Posebridge\\config.cfg");
}

TEST_F(WindowsWriter, MissingAppDataEndsTheProgram) {
  EXPECT_EXIT(
      {
        test_support::unsetEnv("APPDATA");
        GetConfigFilePath("Posebridge");
      },
      testing::ExitedWithCode(1),
      fatalLine("Unable to find user config dir:%AppData% is not defined\n$"));
}

TEST_F(WindowsWriter, FolderInTheWayEndsTheProgram) {
  std::ofstream(test_support::fsPath(folder)) << "a file where the folder should be";
  EXPECT_EXIT(CreateAndLoadConfig("Posebridge"), testing::ExitedWithCode(1),
              fatalLine("Unable to create config directory:mkdir [^ ]*\\\\Posebridge: " +
                        platform::errorText(ERROR_DIRECTORY) + "\n$"));
}

TEST_F(WindowsWriter, CreatesTheFileInACyrillicUserFolder) {
  const std::string user = join(home, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
  test_support::setEnv("APPDATA", user);
  testing::internal::CaptureStdout();
  const std::string path = CreateAndLoadConfig("Posebridge");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(path, join(join(user, "Posebridge"), "config.cfg"));
  EXPECT_EQ(printed, "[OK] Created default config file: " + path + "\n");
  EXPECT_EQ(readBytes(path), kDefaultConfig) << "LF line ends, as on every system";
  ASSERT_EQ(editConfig(path, {{"host", "\xD0\xBF"}}), std::nullopt);
  EXPECT_EQ(readBytes(path), "host=\xD0\xBF");
}

}  // namespace
}  // namespace posebridge
