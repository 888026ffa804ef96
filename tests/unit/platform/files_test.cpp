#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/files.h"

namespace posebridge::platform {
namespace {

using std::chrono::milliseconds;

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

// An attempt that is busy `busyFor` times, then gives `then`; the pauses it
// was given are recorded instead of slept.
struct Trial {
  Trial(int busyFor, RetryStep then) : busyFor(busyFor), then(then) {}
  int busyFor;
  RetryStep then;
  int attempts = 0;
  std::vector<milliseconds> pauses;

  RetryStep run(milliseconds budget) {
    return retryWhileBusy([&] { return ++attempts <= busyFor ? RetryStep::busy : then; }, budget,
                          [&](milliseconds pause) { pauses.push_back(pause); });
  }
  milliseconds paused() const {
    milliseconds total{0};
    for (milliseconds pause : pauses) total += pause;
    return total;
  }
};

TEST(RetryWhileBusy, ABriefHoldIsWaitedOut) {
  Trial trial{3, RetryStep::done};
  EXPECT_EQ(trial.run(kReplaceRetryBudget), RetryStep::done);
  EXPECT_EQ(trial.attempts, 4);
  EXPECT_EQ(trial.pauses,
            (std::vector<milliseconds>{milliseconds(1), milliseconds(2), milliseconds(4)}));
}

TEST(RetryWhileBusy, ALastingFailureIsNotRetried) {
  Trial trial{0, RetryStep::failed};
  EXPECT_EQ(trial.run(kReplaceRetryBudget), RetryStep::failed);
  EXPECT_EQ(trial.attempts, 1);
  EXPECT_TRUE(trial.pauses.empty());

  Trial afterBusy{2, RetryStep::failed};
  EXPECT_EQ(afterBusy.run(kReplaceRetryBudget), RetryStep::failed);
  EXPECT_EQ(afterBusy.attempts, 3);
}

TEST(RetryWhileBusy, GivesUpOnceTheBudgetIsSpent) {
  Trial trial{1000000, RetryStep::done};
  EXPECT_EQ(trial.run(kReplaceRetryBudget), RetryStep::busy);
  EXPECT_EQ(trial.paused(), kReplaceRetryBudget);
  // Pauses grow to 100 ms, so two seconds take a few dozen attempts.
  for (milliseconds pause : trial.pauses) EXPECT_LE(pause, milliseconds(100));
  EXPECT_LT(trial.attempts, 40);
  EXPECT_EQ(trial.attempts, static_cast<int>(trial.pauses.size()) + 1);
}

class CurrentFolder : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    start = currentFolder();
    ASSERT_TRUE(start);
    ASSERT_TRUE(setCurrentFolder(dir));
    here = currentFolder().value_or("");
    std::filesystem::create_directory(dir + "/elsewhere");
    std::filesystem::create_directory(dir + "/further");
  }
  void TearDown() override {
    setCurrentFolder(*start);
    ScratchFolder::TearDown();
  }
  std::optional<NativeString> start;
  std::string here;
};

TEST_F(CurrentFolder, ADialogThatMovesItIsUndone) {
  {
    CurrentFolderHold hold;
    ASSERT_TRUE(setCurrentFolder(dir + "/elsewhere"));  // as GetOpenFileName does
  }
  EXPECT_EQ(currentFolder(), here);
}

TEST_F(CurrentFolder, OverlappingDialogsPutBackTheFolderFromBeforeTheFirst) {
  // The second dialog opens after the first has moved the folder; when the
  // first closes, the second may still move it. Only the last close restores.
  std::optional<CurrentFolderHold> first, second;
  first.emplace();
  ASSERT_TRUE(setCurrentFolder(dir + "/elsewhere"));
  second.emplace();
  first.reset();
  ASSERT_TRUE(setCurrentFolder(dir + "/further"));
  second.reset();
  EXPECT_EQ(currentFolder(), here);
}

}  // namespace
}  // namespace posebridge::platform
