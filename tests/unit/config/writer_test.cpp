#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "platform/files.h"
#include "support/config_fixture.h"

namespace posebridge {
namespace {

using test_support::fatalLine;
using test_support::FileSizeCap;

class Writer : public test_support::ConfigFolder {
 protected:
  static std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static unsigned modeOf(const std::string& path) {
    struct stat info;
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
};

TEST_F(Writer, DefaultContentsAre144Bytes) {
  EXPECT_EQ(kDefaultConfig.size(), 144u);
  EXPECT_EQ(kDefaultConfig,
            "host=localhost\nport=4242\n"
            "trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\n"
            "opentrack_path=c:\\program files (x86)\\opentrack\\opentrack.exe");
}

TEST_F(Writer, CreateWritesTheDefaultsOnce) {
  testing::internal::CaptureStdout();
  std::string path = CreateAndLoadConfig("Posebridge");
  std::string second = CreateAndLoadConfig("Posebridge");
  std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(path, file);
  EXPECT_EQ(second, file);
  EXPECT_EQ(readConfig(), kDefaultConfig);
  EXPECT_EQ(printed, "[OK] Created default config file: " + file + "\n");
  EXPECT_EQ(ReadConfig(path).size(), 4u);
}

TEST_F(Writer, CreateLeavesAnExistingFileAlone) {
  writeConfig("host=example");
  testing::internal::CaptureStdout();
  CreateAndLoadConfig("Posebridge");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readConfig(), "host=example");
  ConfigMap config = ReadConfig(file);
  EXPECT_EQ(configValue(config, "port"), "");
  EXPECT_EQ(configValue(config, "trackir_path"), "");
}

TEST_F(Writer, CreateMakesMissingParents) {
  setenv("XDG_CONFIG_HOME", (home + "/a/b").c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreateAndLoadConfig("Posebridge"), home + "/a/b/Posebridge/config.cfg");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readBytes(home + "/a/b/Posebridge/config.cfg"), kDefaultConfig);
}

TEST_F(Writer, PermissionBits) {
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
TEST_F(Writer, FolderInTheWayEndsTheProgram) {
  std::ofstream(folder) << "a file where the folder should be";
  EXPECT_EXIT(CreateAndLoadConfig("Posebridge"), testing::ExitedWithCode(1),
              fatalLine("Unable to create config directory:mkdir [^ ]*/Posebridge: Not a "
                        "directory\n$"));
}

TEST_F(Writer, UncreatableFileEndsTheProgram) {
  // A dangling link: the file is missing, yet the name is taken.
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(home + "/nowhere/config.cfg", file);
  EXPECT_EXIT(CreateAndLoadConfig("Posebridge"), testing::ExitedWithCode(1),
              fatalLine("Unable to create config file:link [^ ]*/\\.config\\.cfg\\.tmp[0-9-]+ "
                        "[^ ]*/config.cfg: File exists\n$"));
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(Writer, ShortWriteEndsTheProgram) {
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

TEST_F(Writer, AFailedCreateLeavesNoFileSoTheNextCallRepairs) {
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

TEST_F(Writer, WritersClearWhatAnEndInMidWriteLeft) {
  // As a process killed between writing its temporary file and publishing
  // it leaves them; other names in the folder stay.
  std::filesystem::create_directories(folder);
  const std::vector<std::string> leftovers = {".config.cfg.tmp4242-0", ".config.cfg.tmp1-7"};
  for (const std::string& name : leftovers) std::ofstream(folder + "/" + name) << "host=ha";
  std::ofstream(folder + "/other.cfg") << "x=1";

  testing::internal::CaptureStdout();
  CreateAndLoadConfig("Posebridge");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readConfig(), kDefaultConfig);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{"other.cfg"});

  for (const std::string& name : leftovers) std::ofstream(folder + "/" + name) << "host=ha";
  ASSERT_EQ(editConfig(file, {{"host", "b"}}), std::nullopt);
  EXPECT_EQ(readConfig(), "host=b");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{"other.cfg"});
}

TEST_F(Writer, CreateFileNeverReplacesWhatIsThere) {
  std::filesystem::create_directories(folder);
  writeConfig("host=confirmed");
  platform::FileWriteResult result = platform::createFile(file, kDefaultConfig, 0666);
  EXPECT_EQ(result.stage, platform::FileWriteResult::Stage::exists);
  EXPECT_EQ(readConfig(), "host=confirmed");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(Writer, ConcurrentCreatorsWriteTheDefaultsOnce) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> creators;
  for (int i = 0; i < 8; ++i) creators.emplace_back([] { CreateAndLoadConfig("Posebridge"); });
  for (auto& creator : creators) creator.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[OK] Created default config file: " + file + "\n");
  EXPECT_EQ(readConfig(), kDefaultConfig);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(Writer, MissingConfigDirectoryEndsTheProgram) {
  EXPECT_EXIT(
      {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        GetConfigFilePath("Posebridge");
      },
      testing::ExitedWithCode(1),
      fatalLine("Unable to find user config dir:neither \\$XDG_CONFIG_HOME nor \\$HOME is "
                "defined\n$"));
}

TEST_F(Writer, Location) {
  EXPECT_EQ(GetConfigFilePath("Posebridge"), file);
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

TEST_F(Writer, EditWritesOneLinePerEntry) {
  std::filesystem::create_directories(folder);
  ConfigMap defaults = {{"host", "localhost"},
                        {"port", "4242"},
                        {"trackir_path", "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5"},
                        {"opentrack_path", "c:\\program files (x86)\\opentrack\\opentrack.exe"}};
  ASSERT_EQ(editConfig(file, defaults), std::nullopt);
  std::string written = readConfig();
  EXPECT_EQ(written.size(), 144u);
  EXPECT_NE(written.back(), '\n');
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);
  EXPECT_EQ(sortedLines(written), sortedLines(std::string(kDefaultConfig)));

  ASSERT_EQ(editConfig(file, {}), std::nullopt);
  EXPECT_EQ(readConfig(), "");
  ASSERT_EQ(editConfig(file, {{"", "v"}}), std::nullopt);
  EXPECT_EQ(readConfig(), "=v");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(Writer, RewriteDropsWhatTheReaderSkips) {
  writeConfig(
      "\r\nhost=a\r\n\r\n#comment\r\n#x=1\r\nopentrack_path=C:\\a=b\\o.exe\r\nport=1\r\nport=2\n");
  ConfigMap config = ReadConfig(file);
  config["trackir_path"] = "D:\\TrackIR5";
  ASSERT_EQ(editConfig(file, config), std::nullopt);
  EXPECT_EQ(sortedLines(readConfig()),
            (std::vector<std::string>{"#x=1", "host=a", "port=2", "trackir_path=D:\\TrackIR5"}));
}

// An update keeps the lines where the file had them, the line of a
// duplicated key where it first stood, and puts new keys last in ascending
// order, so that setting and removing a key gives the file back.
TEST_F(Writer, UpdateKeepsTheFileOrder) {
  writeConfig("port=1\nhost=a\nport=2\nzeta=z\nmid=m");
  ConfigUpdate update = updateConfig(file, {{"host", "b"}, {"new2", "y"}, {"new1", "x"}}, {"mid"});
  ASSERT_EQ(update.error, std::nullopt);
  EXPECT_EQ(readConfig(), "port=2\nhost=b\nzeta=z\nnew1=x\nnew2=y");
  ASSERT_EQ(updateConfig(file, {}, {"new1", "new2", "absent"}).error, std::nullopt);
  EXPECT_EQ(readConfig(), "port=2\nhost=b\nzeta=z");

  writeConfig(std::string(kDefaultConfig));
  ASSERT_EQ(updateConfig(file, {{"autostart", "1"}}).error, std::nullopt);
  ASSERT_EQ(updateConfig(file, {}, {"autostart"}).error, std::nullopt);
  EXPECT_EQ(readConfig(), kDefaultConfig);
}

// The old file is replaced only once the new text is whole on disk.
TEST_F(Writer, FailedRewriteLeavesTheOldFile) {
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

TEST_F(Writer, FailedReplaceLeavesNoTemporaryFile) {
  std::filesystem::create_directories(file + "/inside");  // the target is a folder
  std::optional<std::string> error = editConfig(file, {{"host", "a"}});
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("rename "), std::string::npos) << *error;
  EXPECT_TRUE(std::filesystem::is_directory(file + "/inside"));
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(Writer, UnwritableFolderLeavesTheOldFile) {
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
