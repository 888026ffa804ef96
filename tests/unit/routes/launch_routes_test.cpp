#include "routes/launch_routes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/trackir_folder.h"
#include "platform/process.h"
#include "programs/process_match.h"
#include "support/config_fixture.h"

namespace posebridge {
namespace {

// A go-between whose end the test decides. `wait` waits, as PowerShell
// would, until the test ends it or the patience runs out.
struct GoBetween {
  std::mutex mutex;
  std::condition_variable changed;
  LaunchOutcome outcome;  // `starting` until the test ends it

  void end(LaunchOutcome how) {
    std::lock_guard lock(mutex);
    outcome = std::move(how);
    changed.notify_all();
  }
};

class GoBetweenLaunch : public LaunchInFlight {
 public:
  explicit GoBetweenLaunch(std::shared_ptr<GoBetween> goBetween)
      : goBetween_(std::move(goBetween)) {}
  LaunchOutcome wait(std::chrono::milliseconds patience) override {
    std::unique_lock lock(goBetween_->mutex);
    goBetween_->changed.wait_for(
        lock, patience, [&] { return goBetween_->outcome.state != LaunchState::starting; });
    return goBetween_->outcome;
  }

 private:
  std::shared_ptr<GoBetween> goBetween_;
};

struct Target {
  const char* name;  // as the replies say it
  void (*handler)(ResponseWriter&, const Request&);
  const char* logPrefix;
};

const Target kTargets[] = {
    {"TrackIR 5", launchTrackIR, "Error launching TrackIR through PowerShell: "},
    {"opentrack", launchOpentrack, "Error launching Opentrack through PowerShell: "},
};

class LaunchRoutes : public test_support::ConfigFolder {
 protected:
  void SetUp() override {
    ConfigFolder::SetUp();
    platform::CapturedRun list = platform::listProcesses();
    if (lineStartsWithImage(list.output, kTrackIRImage) ||
        lineStartsWithImage(list.output, kOpentrackImage))
      GTEST_SKIP() << "a TrackIR5.exe or opentrack.exe of another test runs";
    std::filesystem::create_directories(home + "/TrackIR");
    std::ofstream(home + "/TrackIR/TrackIR5.exe") << "stand-in\n";
    std::ofstream(home + "/opentrack.exe") << "stand-in\n";
    writeConfig("trackir_path=" + home + "/TrackIR\nopentrack_path=" + home + "/opentrack.exe\n");
  }

  void TearDown() override {
    // A launch left in a slot would hold that program's button for the
    // tests after this one.
    for (auto& goBetween : goBetweens) goBetween->end({LaunchState::started, {}});
    ResponseWriter settle;
    checkRunningProcesses(settle, Request{});
    setLauncher({});
    ConfigFolder::TearDown();
  }

  // Launches start a go-between that `next` decides, or fail to start one
  // when `unstartable` is set.
  void useGoBetweens(std::chrono::milliseconds patience) {
    setLauncher({[this](std::string_view executable) -> StartedLaunch {
                   std::lock_guard lock(mutex_);
                   started.emplace_back(executable);
                   if (!unstartable.empty()) return {nullptr, unstartable};
                   auto goBetween = std::make_shared<GoBetween>();
                   goBetween->outcome = next;
                   goBetweens.push_back(goBetween);
                   startedOne.notify_all();
                   return {std::make_unique<GoBetweenLaunch>(goBetween), {}};
                 },
                 patience});
  }

  static ResponseWriter press(const Target& target) {
    ResponseWriter writer;
    target.handler(writer, Request{});
    return writer;
  }

  static std::string processStatus() {
    ResponseWriter writer;
    checkRunningProcesses(writer, Request{});
    return writer.body();
  }

  static std::string statusWith(bool trackIRStarting, bool openTrackStarting) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return std::string(R"({"trackIRRunning": false, "openTrackRunning": false, )") +
           R"("openTrackCount": 0, "trackIRStarting": )" + flag(trackIRStarting) +
           R"(, "openTrackStarting": )" + flag(openTrackStarting) + "}";
  }

  std::mutex mutex_;
  std::condition_variable startedOne;
  std::vector<std::string> started;  // the files handed to the launcher
  std::vector<std::shared_ptr<GoBetween>> goBetweens;
  LaunchOutcome next;       // how each new go-between starts out
  std::string unstartable;  // set: no go-between can be started
};

TEST_F(LaunchRoutes, EachPressAnswersWithWhatItsLaunchCameTo) {
  useGoBetweens(std::chrono::seconds(15));
  for (const Target& target : kTargets) {
    const std::string name = target.name;
    struct Case {
      LaunchState state;
      std::string failure;
      std::string unstartable;
      int status;
      std::string body, console, log;
    } cases[] = {
        {LaunchState::started, "", "", 200, "", "", ""},
        {LaunchState::failed, "Это не программа: C:\\[x]\\ot.exe",
         "",
         500,
         "Could not launch " + name + ": Это не программа: C:\\[x]\\ot.exe\n",
         "[FAIL] Could not launch " + name + ": Это не программа: C:\\[x]\\ot.exe\n",
         ""},
        {LaunchState::starting, "",
         "exec: \"powershell\": executable file not found in %PATH%",
         500,
         "",
         "",
         std::string(target.logPrefix) +
             "exec: \"powershell\": executable file not found in %PATH%"},
    };
    for (const Case& c : cases) {
      next = {c.state, c.failure};
      unstartable = c.unstartable;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      ResponseWriter reply = press(target);
      std::string console = testing::internal::GetCapturedStdout();
      std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(reply.status(), c.status) << name << ": " << c.body;
      EXPECT_EQ(reply.body(), c.body);
      if (!c.body.empty()) {
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
      }
      EXPECT_EQ(console, c.console);
      if (c.log.empty()) {
        EXPECT_EQ(log, "");
      } else {
        EXPECT_TRUE(log.ends_with(c.log + "\n")) << log;
      }
      // Whichever way it ended, the next press may launch.
      EXPECT_EQ(processStatus(), statusWith(false, false));
    }
  }
  // TrackIR's file is joined to its folder with the system's separator.
  const std::string trackIR = trackIRExecutable(home + "/TrackIR");
  EXPECT_EQ(started, (std::vector<std::string>{trackIR, trackIR, trackIR, home + "/opentrack.exe",
                                               home + "/opentrack.exe", home + "/opentrack.exe"}));
}

// A prompt for elevation that nobody answers, say: the press is told that
// the program is still starting, and presses meanwhile start nothing.
TEST_F(LaunchRoutes, ALaunchThatOutlastsThePatienceIs202AndHoldsTheButtonUntilItEnds) {
  useGoBetweens(std::chrono::milliseconds(20));
  for (const Target& target : kTargets) {
    const std::string name = target.name;
    bool isTrackIR = name == "TrackIR 5";
    next = {};
    size_t before = started.size();
    ResponseWriter reply = press(target);
    EXPECT_EQ(reply.status(), 202);
    EXPECT_EQ(reply.body(), name + " is still starting\n");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(processStatus(), statusWith(isTrackIR, !isTrackIR));

    reply = press(target);
    EXPECT_EQ(reply.status(), 409);
    EXPECT_EQ(reply.body(), name + " is starting\n");
    EXPECT_EQ(started.size(), before + 1) << "a second go-between was started";

    // It fails in the end: the console says so when that is seen.
    testing::internal::CaptureStdout();
    goBetweens.back()->end({LaunchState::failed, "The operation was canceled by the user."});
    EXPECT_EQ(processStatus(), statusWith(false, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[FAIL] Could not launch " + name + ": The operation was canceled by the user.\n");

    next = {LaunchState::started, {}};
    EXPECT_EQ(press(target).status(), 200);
    EXPECT_EQ(started.size(), before + 2);
  }
}

TEST_F(LaunchRoutes, APressWhileAnotherWaitsIsRefusedAtOnce) {
  useGoBetweens(std::chrono::seconds(60));
  const Target& opentrack = kTargets[1];
  auto first = std::async(std::launch::async, [&] { return press(opentrack); });
  {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(
        startedOne.wait_for(lock, std::chrono::seconds(30), [&] { return !goBetweens.empty(); }));
  }
  ResponseWriter second = press(opentrack);
  EXPECT_EQ(second.status(), 409);
  EXPECT_EQ(second.body(), "opentrack is starting\n");
  EXPECT_EQ(processStatus(), statusWith(false, true));
  // The other program's button is its own.
  next = {LaunchState::started, {}};
  EXPECT_EQ(press(kTargets[0]).status(), 200);

  goBetweens.front()->end({LaunchState::started, {}});
  EXPECT_EQ(first.get().status(), 200);
  EXPECT_EQ(processStatus(), statusWith(false, false));
  EXPECT_EQ(started.size(), 2u);
}

}  // namespace
}  // namespace posebridge
