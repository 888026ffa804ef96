#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/death_regex.h"
#include "support/test_system.h"

namespace posebridge::test_support {

// A fresh per-user configuration folder for each test (XDG_CONFIG_HOME, or
// APPDATA on Windows); the configuration file sits at
// <home>/Posebridge/config.cfg.
//
// A death test re-runs its whole test in a new process, which makes its own
// folder; all of them live under one root that the first process made and
// removes, so a process that dies leaves nothing behind.
class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("POSEBRIDGE_TEST_ROOT");
    if (root == nullptr || *root == '\0') {
      root_ = makeScratchFolder("posebridge-config-");
      setEnv("POSEBRIDGE_TEST_ROOT", root_);
    }
    home = utf8Path(std::filesystem::path(fsPath(std::getenv("POSEBRIDGE_TEST_ROOT"))) /
                    fsPath("home-" + std::to_string(processId()) + "-" + std::to_string(homes_++)));
    std::filesystem::create_directories(fsPath(home));
    setEnv(configHomeVariable(), home);
    folder = join(home, "Posebridge");
    file = join(folder, "config.cfg");
  }
  void TearDown() override {
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(fsPath(folder), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(fsPath(root_), ignored);
    unsetEnv("POSEBRIDGE_TEST_ROOT");
  }

  // `base` and `name` with the system's separator between them.
  static std::string join(const std::string& base, const std::string& name) {
    return base + platform::kPathSeparator + name;
  }

  void writeConfig(const std::string& bytes) {
    std::filesystem::create_directories(fsPath(folder));
    std::ofstream(fsPath(file), std::ios::binary) << bytes;
  }
  static std::string readBytes(const std::string& path) {
    std::ifstream in(fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string readConfig() const { return readBytes(file); }

  // Names in the folder other than config.cfg (left-over temporary files).
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder)))
      if (entry.path().filename() != "config.cfg")
        names.push_back(utf8Path(entry.path().filename()));
    return names;
  }

  std::string home, folder, file;

 private:
  std::string root_;  // set in the process that made the root
  static inline int homes_ = 0;
};

// The log line's time stamp in front of a fatal message.
inline testing::Matcher<const std::string&> fatalLine(const std::string& messageRegex) {
  return containsRegex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + messageRegex);
}

}  // namespace posebridge::test_support
