#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "platform/files.h"
#include "support/config_fixture.h"

namespace posebridge {
namespace {

class Writer : public test_support::ConfigFolder {
 protected:
  static std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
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
  const std::string deeper = join(join(home, "a"), "b");
  test_support::setEnv(test_support::configHomeVariable(), deeper);
  testing::internal::CaptureStdout();
  const std::string made = join(join(deeper, "Posebridge"), "config.cfg");
  EXPECT_EQ(CreateAndLoadConfig("Posebridge"), made);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readBytes(made), kDefaultConfig);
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

TEST_F(Writer, FailedReplaceLeavesNoTemporaryFile) {
  std::filesystem::create_directories(file + "/inside");  // the target is a folder
  std::optional<std::string> error = editConfig(file, {{"host", "a"}});
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("rename "), std::string::npos) << *error;
  EXPECT_TRUE(std::filesystem::is_directory(file + "/inside"));
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace posebridge
