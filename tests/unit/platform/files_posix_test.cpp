#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

// Status queries as POSIX answers them: links, devices, ENOTDIR.

namespace posebridge::platform {
namespace {

class ScratchFolder : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posebridge-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(ScratchFolder, OnlyANameThatIsNotThereIsMissing) {
  std::ofstream(dir + "/file") << "x";
  std::filesystem::create_directory(dir + "/folder");
  struct Case {
    std::string path;
    FileStatus status;
  } cases[] = {
      {dir + "/file", FileStatus::exists},
      {dir + "/folder", FileStatus::exists},
      {dir + "/absent", FileStatus::missing},
      {dir + "/absent/config.cfg", FileStatus::missing},
      // ENOTDIR: a file stands where a folder should be. Nothing says the
      // name is free, and creating the file there would fail anyway.
      {dir + "/file/config.cfg", FileStatus::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(fileStatus(c.path), c.status) << c.path;
}

TEST_F(ScratchFolder, OnlyAFileIsAFile) {
  std::ofstream(dir + "/file") << "x";
  std::filesystem::create_directory(dir + "/folder");
  std::filesystem::create_symlink(dir + "/file", dir + "/link");
  std::filesystem::create_symlink(dir + "/absent", dir + "/dangling");
  EXPECT_TRUE(isFile(dir + "/file"));
  EXPECT_TRUE(isFile(dir + "/link"));
  EXPECT_FALSE(isFile(dir + "/folder"));
  EXPECT_FALSE(isFile(dir + "/absent"));
  EXPECT_FALSE(isFile(dir + "/dangling"));
  EXPECT_FALSE(isFile(dir + "/file/x"));
  EXPECT_FALSE(isFile("/dev/null"));
}

}  // namespace
}  // namespace posebridge::platform
