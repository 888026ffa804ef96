#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

// What a path names, as POSIX answers it: links, devices, ENOTDIR.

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

TEST_F(ScratchFolder, PathKindTellsFileFolderOtherAndMissingFromUnknown) {
  std::ofstream(dir + "/file") << "x";
  std::filesystem::create_directory(dir + "/folder");
  std::filesystem::create_symlink(dir + "/file", dir + "/link");
  std::filesystem::create_symlink(dir + "/folder", dir + "/folder-link");
  std::filesystem::create_symlink(dir + "/absent", dir + "/dangling");
  struct Case {
    std::string path;
    PathKind kind;
  } cases[] = {
      {dir + "/file", PathKind::file},
      {dir + "/link", PathKind::file},
      {dir + "/folder", PathKind::folder},
      {dir + "/folder-link", PathKind::folder},
      {"/dev/null", PathKind::other},  // no program starts from a device
      {dir + "/absent", PathKind::missing},
      {dir + "/absent/config.cfg", PathKind::missing},
      {dir + "/dangling", PathKind::missing},
      // ENOTDIR: a file stands where a folder should be. Nothing says the
      // name is free, and creating the file there would fail anyway.
      {dir + "/file/config.cfg", PathKind::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(pathKind(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace posebridge::platform
