#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/paths.h"
#include "support/test_system.h"

namespace posebridge::platform {
namespace {

using std::chrono::milliseconds;

class ScratchFolder : public testing::Test {
 protected:
  void SetUp() override { dir = test_support::makeScratchFolder("posebridge-files-"); }
  void TearDown() override { std::filesystem::remove_all(test_support::fsPath(dir)); }
  // `name` inside the folder.
  std::string in(const std::string& name) const { return dir + kPathSeparator + name; }
  std::string dir;
};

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
    ASSERT_TRUE(setCurrentFolder(native(dir)));
    here = currentFolder().value_or(NativeString());
    std::filesystem::create_directory(test_support::fsPath(in("elsewhere")));
    std::filesystem::create_directory(test_support::fsPath(in("further")));
  }
  static NativeString native(const std::string& path) { return test_support::nativeString(path); }
  void TearDown() override {
    setCurrentFolder(*start);
    ScratchFolder::TearDown();
  }
  std::optional<NativeString> start;
  NativeString here;
};

TEST_F(CurrentFolder, ADialogThatMovesItIsUndone) {
  {
    CurrentFolderHold hold;
    ASSERT_TRUE(setCurrentFolder(native(in("elsewhere"))));  // as GetOpenFileName does
  }
  EXPECT_EQ(currentFolder(), here);
}

TEST_F(CurrentFolder, OverlappingDialogsPutBackTheFolderFromBeforeTheFirst) {
  // The second dialog opens after the first has moved the folder; when the
  // first closes, the second may still move it. Only the last close restores.
  std::optional<CurrentFolderHold> first, second;
  first.emplace();
  ASSERT_TRUE(setCurrentFolder(native(in("elsewhere"))));
  second.emplace();
  first.reset();
  ASSERT_TRUE(setCurrentFolder(native(in("further"))));
  second.reset();
  EXPECT_EQ(currentFolder(), here);
}

}  // namespace
}  // namespace posebridge::platform
