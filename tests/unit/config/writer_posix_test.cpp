#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "config/config.h"
#include "platform/files.h"
#include "support/config_fixture.h"
#include "support/file_size_cap.h"

// The writer as POSIX shows it: permission bits, links, a cap on file sizes,
// XDG_CONFIG_HOME and HOME, and the system's words for its failures.

namespace posebridge {
namespace {

using test_support::fatalLine;
using test_support::FileSizeCap;

class PosixWriter : public test_support::ConfigFolder {
 protected:
  static unsigned modeOf(const std::string& path) {
    struct stat info;
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
};

TEST_F(PosixWriter, PermissionBits) {
  mode_t saved = umask(0);
  testing::internal::CaptureStdout();
  CreateAndLoadConfig("Posebridge");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(modeOf(folder), 0777u);
  EXPECT_EQ(modeOf(file), 0666u);

  // A rewrite keeps the bits of the file it replaces...
  chmod(file.c_str(), 0600);
  ASSERT_EQ(editConfig(file, {{"host", "a"}}), std::nullopt);
  EXPECT_EQ(modeOf(file), 0600u);
  // ...and gives a new file 0644.
  std::string fresh = folder + "/fresh.cfg";
  ASSERT_EQ(editConfig(fresh, {{"host", "a"}}), std::nullopt);
  EXPECT_EQ(modeOf(fresh), 0644u);
  umask(saved);
}

// No space after the colon in any of the CreateAndLoadConfig messages.
TEST_F(PosixWriter, FolderInTheWayEndsTheProgram) {
  std::ofstream(folder) << "a file where the folder should be";
  EXPECT_EXIT(CreateAndLoadConfig("Posebridge"), testing::ExitedWithCode(1),
              fatalLine("Unable to create config directory:mkdir [^ ]*/Posebridge: Not a "
                        "directory\n$"));
}

TEST_F(PosixWriter, UncreatableFileEndsTheProgram) {
  // A dangling link: the file is missing, yet the name is taken.
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(home + "/nowhere/config.cfg", file);
  EXPECT_EXIT(CreateAndLoadConfig("Posebridge"), testing::ExitedWithCode(1),
              fatalLine("Unable to create config file:link [^ ]*/\\.config\\.cfg\\.tmp[0-9-]+ "
                        "[^ ]*/config.cfg: File exists\n$"));
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(PosixWriter, ShortWriteEndsTheProgram) {
  // The cap also holds for the file that catches the dying process's
  // standard error, so the path is kept short for the message to fit.
  EXPECT_EXIT(
      {
        ASSERT_EQ(chdir(home.c_str()), 0);
        setenv("XDG_CONFIG_HOME", ".", 1);
        FileSizeCap cap(kDefaultConfig.size() - 1);
        CreateAndLoadConfig("Posebridge");
      },
      testing::ExitedWithCode(1),
      fatalLine("Unable to write to config file:write "
                "Posebridge/\\.config\\.cfg\\.tmp[0-9-]+: File too large\n$"));
}

TEST_F(PosixWriter, AFailedCreateLeavesNoFileSoTheNextCallRepairs) {
  std::filesystem::create_directories(folder);
  platform::FileWriteResult result;
  {
    FileSizeCap cap(kDefaultConfig.size() - 1);
    result = platform::createFile(file, kDefaultConfig, 0666);
  }
  EXPECT_EQ(result.stage, platform::FileWriteResult::Stage::write);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a partial file would pass for a whole one";
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});

  testing::internal::CaptureStdout();
  CreateAndLoadConfig("Posebridge");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readConfig(), kDefaultConfig);
}

TEST_F(PosixWriter, MissingConfigDirectoryEndsTheProgram) {
  EXPECT_EXIT(
      {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        // What the program asks by itself ends nothing; a request's lookup does.
        if (findConfigFilePath("Posebridge")) std::exit(2);
        GetConfigFilePath("Posebridge");
      },
      testing::ExitedWithCode(1),
      fatalLine("Unable to find user config dir:neither \\$XDG_CONFIG_HOME nor \\$HOME is "
                "defined\n$"));
}

TEST_F(PosixWriter, Location) {
  EXPECT_EQ(GetConfigFilePath("Posebridge"), file);
  EXPECT_EQ(findConfigFilePath("Posebridge"), file);
  EXPECT_EQ(appDataConfigPath(), file);

  // Joining cleans the directory; the plain form keeps it as it is.
  setenv("XDG_CONFIG_HOME", (home + "//x/../").c_str(), 1);
  EXPECT_EQ(GetConfigFilePath("Posebridge"), file);
  EXPECT_EQ(appDataConfigPath(), home + "//x/..//Posebridge/config.cfg");

  // An empty XDG_CONFIG_HOME counts as unset.
  const char* savedHome = getenv("HOME");
  std::optional<std::string> homeBefore;
  if (savedHome != nullptr) homeBefore = savedHome;
  setenv("XDG_CONFIG_HOME", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(GetConfigFilePath("Posebridge"), "/home/someone/.config/Posebridge/config.cfg");
  EXPECT_EQ(appDataConfigPath(), "/home/someone/.config/Posebridge/config.cfg");

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(appDataConfigPath(), "/Posebridge/config.cfg");
  if (homeBefore) setenv("HOME", homeBefore->c_str(), 1);
}

// The old file is replaced only once the new text is whole on disk.
TEST_F(PosixWriter, FailedRewriteLeavesTheOldFile) {
  const std::string old = std::string(kDefaultConfig) + "\n\nextra line";
  writeConfig(old);
  ConfigMap config = ReadConfig(file);
  config["opentrack_path"] = std::string(300, 'o');
  std::optional<std::string> error;
  {
    FileSizeCap cap(200);  // the new text is longer: its write fails part-way
    error = editConfig(file, config);
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("write "), std::string::npos) << *error;
  EXPECT_EQ(readConfig(), old);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(PosixWriter, UnwritableFolderLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits don't stop root";
  writeConfig(std::string(kDefaultConfig));
  chmod(folder.c_str(), 0555);
  std::optional<std::string> error = editConfig(file, {{"host", "a"}});
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
  EXPECT_EQ(readConfig(), kDefaultConfig);
}

}  // namespace
}  // namespace posebridge
