#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace posebridge::test_support {

// A fresh XDG_CONFIG_HOME per test; the configuration file sits at
// <home>/Posebridge/config.cfg.
//
// A death test re-runs its whole test in a new process, which makes its own
// folder; all of them live under one root that the first process made and
// removes, so a process that dies leaves nothing behind.
class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("POSEBRIDGE_TEST_ROOT");
    if (root == nullptr) {
      char pattern[] = "/tmp/posebridge-config-XXXXXX";
      ASSERT_NE(mkdtemp(pattern), nullptr);
      root_ = pattern;
      setenv("POSEBRIDGE_TEST_ROOT", pattern, 1);
    }
    std::string pattern = std::string(std::getenv("POSEBRIDGE_TEST_ROOT")) + "/home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    folder = home + "/Posebridge";
    file = folder + "/config.cfg";
  }
  void TearDown() override {
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_);
    unsetenv("POSEBRIDGE_TEST_ROOT");
  }

  void writeConfig(const std::string& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string readConfig() const { return readBytes(file); }

  // Names in the folder other than config.cfg (left-over temporary files).
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename() != "config.cfg") names.push_back(entry.path().filename());
    return names;
  }

  std::string home, folder, file;

 private:
  std::string root_;  // set in the process that made the root
};

// Caps the size of files this process may write, for as long as it lives.
// Writing past the cap fails with EFBIG, which works as root too, where
// permission bits don't stop writes.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// The log line's time stamp in front of a fatal message.
inline std::string fatalLine(const std::string& messageRegex) {
  return "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + messageRegex;
}

}  // namespace posebridge::test_support
