#include "play/start_everything.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace posebridge {
namespace {

using namespace std::chrono_literals;
using Clock = PlayWorld::Clock;

const std::string kNotRunning = "TrackIR5 is not running";
const std::string kRegistration =
    "TrackIR answered error 1 (NP_ERR_DEVICE_NOT_PRESENT) to NP_RegisterWindowHandle";
const std::string kNoLibrary = "NPClient64.dll does not exist in: C:\\\\TrackIR5";

// A world that the test scripts: what runs, what each launch answers, what
// each try of the start gives, and a clock that only the sequence's waits
// move. Every call and console line goes into one log, in order.
struct FakeWorld {
  bool trackIRRuns = false, bridgeRuns = false, opentrackRuns = false;
  LaunchReply trackIRReply, opentrackReply;
  // The tries' answers in turn; once used up, each try gets `lastAnswer`.
  std::deque<std::optional<std::string>> answers;
  std::optional<std::string> lastAnswer;
  std::function<void()> duringTrackIRLaunch;

  std::mutex mutex;
  std::vector<std::string> log;
  Clock::time_point now = Clock::time_point{} + 1000s;
  std::vector<Clock::duration> tryTimes;  // since the first try

  void note(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
  }

  PlayWorld world() {
    PlayWorld w;
    w.trackIRRunning = [this] {
      note("trackIRRunning?");
      return trackIRRuns;
    };
    w.launchTrackIR = [this] {
      note("launchTrackIR");
      if (duringTrackIRLaunch) duringTrackIRLaunch();
      return trackIRReply;
    };
    w.bridgeRunning = [this] {
      note("bridgeRunning?");
      return bridgeRuns;
    };
    w.tryStart = [this]() -> std::optional<std::string> {
      note("tryStart");
      std::lock_guard lock(mutex);
      tryTimes.push_back(now - (Clock::time_point{} + 1000s));
      if (answers.empty()) return lastAnswer;
      std::optional<std::string> answer = answers.front();
      answers.pop_front();
      return answer;
    };
    w.reportRefusal = [this](const std::string& reason) { note("reportRefusal " + reason); };
    w.opentrackRunning = [this] {
      note("opentrackRunning?");
      return opentrackRuns;
    };
    w.launchOpentrack = [this] {
      note("launchOpentrack");
      return opentrackReply;
    };
    w.say = [this](const std::string& line) { note(line); };
    w.now = [this] {
      std::lock_guard lock(mutex);
      return now;
    };
    w.sleep = [this](Clock::duration period) {
      std::lock_guard lock(mutex);
      now += period;
    };
    return w;
  }

  int count(const std::string& entry) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
};

PlayState runToEnd(FakeWorld& fake) {
  StartEverything sequence(fake.world());
  EXPECT_TRUE(sequence.start());
  return sequence.awaitEnd();
}

TEST(StartEverything, LaunchesTrackIRThenStartsTheBridgeThenLaunchesOpentrack) {
  FakeWorld fake;
  PlayState end = runToEnd(fake);
  EXPECT_FALSE(end.running);
  EXPECT_EQ(end.step, PlayStep::allRunning);
  EXPECT_EQ(end.failure, std::nullopt);
  const std::vector<std::string> expected = {
      "trackIRRunning?",
      "[Info] Start everything: starting TrackIR 5",
      "launchTrackIR",
      "bridgeRunning?",
      "[Info] Start everything: connecting to TrackIR",
      "tryStart",
      "opentrackRunning?",
      "[Info] Start everything: starting opentrack",
      "launchOpentrack",
      "[Info] Start everything: all running: press Start in opentrack",
  };
  EXPECT_EQ(fake.log, expected);
}

TEST(StartEverything, LeavesAloneWhatAlreadyRuns) {
  FakeWorld fake;
  fake.trackIRRuns = fake.bridgeRuns = fake.opentrackRuns = true;
  PlayState end = runToEnd(fake);
  EXPECT_EQ(end.step, PlayStep::allRunning);
  const std::vector<std::string> expected = {
      "trackIRRunning?",
      "[Info] Start everything: TrackIR 5 is already running",
      "bridgeRunning?",
      "[Info] Start everything: the bridge is already running",
      "opentrackRunning?",
      "[Info] Start everything: opentrack is already running",
      "[Info] Start everything: all running: press Start in opentrack",
  };
  EXPECT_EQ(fake.log, expected);
}

// A program that runs, or is on its way, is done with; any other answer
// stops the sequence at that launch, with its reply's text.
TEST(StartEverything, ALaunchCountsAsDoneWhenItsProgramRunsOrIsOnItsWay) {
  struct Case {
    LaunchReply reply;
    bool done;
  };
  const Case cases[] = {
      {{200, ""}, true},
      {{202, "TrackIR 5 is still starting"}, true},
      {{409, "TrackIR 5 is already running"}, true},
      {{409, "TrackIR 5 is starting"}, true},
      {{500, "TrackIR5.exe not found: C:\\TrackIR5\\TrackIR5.exe"}, false},
      {{500, "Could not launch TrackIR 5: The operation was canceled by the user."}, false},
      {{500, "config.cfg does not exist"}, false},
      {{500, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.text);
    for (bool opentrack : {false, true}) {
      FakeWorld fake;
      (opentrack ? fake.opentrackReply : fake.trackIRReply) = c.reply;
      PlayState end = runToEnd(fake);
      if (c.done) {
        EXPECT_EQ(end.step, PlayStep::allRunning);
        EXPECT_EQ(end.failure, std::nullopt);
        continue;
      }
      EXPECT_EQ(end.step, opentrack ? PlayStep::opentrack : PlayStep::trackIR);
      EXPECT_EQ(end.failure, c.reply.text);
      // The launch tells its own failure, as its button's press does.
      EXPECT_EQ(fake.log.back(), opentrack ? "launchOpentrack" : "launchTrackIR");
      EXPECT_EQ(fake.count("tryStart"), opentrack ? 1 : 0);
    }
  }
}

// While TrackIR's software comes up, the start is tried every 2 s without a
// word; a refusal that no wait mends stops the sequence at once, told once.
TEST(StartEverything, TriesTheStartAgainOnlyWhileTrackIRComesUp) {
  struct Case {
    std::string refusal;
    bool triedAgain;
  };
  const Case cases[] = {
      {kNotRunning, true},
      {kRegistration, true},
      {"TrackIR answered error 5 (NP_ERR_NO_DATA) to NP_StartDataTransmission", true},
      {kNoLibrary, false},
      {"Cannot reach pc:4242: Name or service not known", false},
      {"Failed to load C:\\\\TrackIR5\\\\NPClient64.dll: Bad image", false},
      // Near misses of the two forms are other refusals.
      {"TrackIR5 is not running.", false},
      {"trackIR answered error 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    FakeWorld fake;
    fake.answers = {c.refusal, c.refusal, c.refusal};
    PlayState end = runToEnd(fake);
    if (c.triedAgain) {
      EXPECT_EQ(end.step, PlayStep::allRunning);
      EXPECT_EQ(end.failure, std::nullopt);
      EXPECT_EQ(fake.tryTimes, (std::vector<Clock::duration>{0s, 2s, 4s, 6s}));
      EXPECT_EQ(fake.count("reportRefusal " + c.refusal), 0);
      EXPECT_EQ(fake.count("launchOpentrack"), 1);
    } else {
      EXPECT_EQ(end.step, PlayStep::bridge);
      EXPECT_EQ(end.failure, c.refusal);
      EXPECT_EQ(fake.tryTimes, (std::vector<Clock::duration>{0s}));
      EXPECT_EQ(fake.count("reportRefusal " + c.refusal), 1);
      EXPECT_EQ(fake.count("opentrackRunning?"), 0);
      EXPECT_EQ(fake.count("launchOpentrack"), 0);
    }
  }
}

TEST(StartEverything, GivesUpAfter30SecondsTellingOnlyTheLastReason) {
  FakeWorld fake;
  fake.answers = {kNotRunning, kNotRunning};
  fake.lastAnswer = kRegistration;
  PlayState end = runToEnd(fake);
  EXPECT_EQ(end.step, PlayStep::bridge);
  EXPECT_EQ(end.failure, kRegistration);
  std::vector<Clock::duration> expected;
  for (auto t = 0s; t <= 30s; t += 2s) expected.push_back(t);
  EXPECT_EQ(fake.tryTimes, expected);
  EXPECT_EQ(fake.count("reportRefusal " + kRegistration), 1);
  EXPECT_EQ(fake.count("reportRefusal " + kNotRunning), 0);
  EXPECT_EQ(fake.log.back(), "reportRefusal " + kRegistration);
}

TEST(StartEverything, APressWhileItRunsDoesNothing) {
  FakeWorld fake;
  std::mutex mutex;
  std::condition_variable changed;
  bool inLaunch = false, release = false;
  fake.duringTrackIRLaunch = [&] {
    std::unique_lock lock(mutex);
    inLaunch = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  StartEverything sequence(fake.world());
  ASSERT_TRUE(sequence.start());
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inLaunch; });
  }
  PlayState meanwhile = sequence.state();
  EXPECT_TRUE(meanwhile.running);
  EXPECT_EQ(meanwhile.step, PlayStep::trackIR);
  EXPECT_FALSE(sequence.start());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(sequence.awaitEnd().step, PlayStep::allRunning);
  EXPECT_EQ(fake.count("launchTrackIR"), 1);
  EXPECT_EQ(fake.count("launchOpentrack"), 1);

  // Once it has ended, a press runs it again, from a clean state.
  fake.trackIRRuns = true;
  fake.opentrackReply = {500, "opentrack.exe not found: /x/opentrack.exe"};
  ASSERT_TRUE(sequence.start());
  PlayState second = sequence.awaitEnd();
  EXPECT_EQ(second.step, PlayStep::opentrack);
  EXPECT_EQ(second.failure, "opentrack.exe not found: /x/opentrack.exe");
  fake.opentrackReply = {};
  ASSERT_TRUE(sequence.start());
  EXPECT_EQ(sequence.awaitEnd().failure, std::nullopt);
}

TEST(StartEverything, AFaultEndsTheSequenceNotTheProgram) {
  FakeWorld fake;
  PlayWorld world = fake.world();
  world.launchOpentrack = []() -> LaunchReply {
    throw std::runtime_error("Error reading config file: Input/output error");
  };
  StartEverything sequence(std::move(world));
  ASSERT_TRUE(sequence.start());
  PlayState end = sequence.awaitEnd();
  EXPECT_EQ(end.step, PlayStep::opentrack);
  EXPECT_EQ(end.failure, "Error reading config file: Input/output error");
  EXPECT_EQ(fake.log.back(), "[FAIL] Error reading config file: Input/output error");
}

// Its owner's end cuts the real wait between two tries short and joins the
// thread; without that this test would wait out the 30 s.
TEST(StartEverything, ItsEndCutsAWaitShort) {
  FakeWorld fake;
  fake.lastAnswer = kNotRunning;
  PlayWorld world = fake.world();
  world.sleep = nullptr;
  world.now = [] { return Clock::now(); };
  {
    StartEverything sequence(std::move(world));
    ASSERT_TRUE(sequence.start());
    while (fake.count("tryStart") == 0) std::this_thread::yield();
  }
  EXPECT_EQ(fake.count("tryStart"), 1);
  EXPECT_EQ(fake.count("reportRefusal " + kNotRunning), 0);
}

TEST(StartEverything, StepsHaveThePagesTextsAndTheirNames) {
  EXPECT_EQ(stepText(PlayStep::trackIR), "Starting TrackIR 5\u2026");
  EXPECT_EQ(stepText(PlayStep::bridge), "Connecting to TrackIR\u2026");
  EXPECT_EQ(stepText(PlayStep::opentrack), "Starting opentrack\u2026");
  EXPECT_EQ(stepText(PlayStep::allRunning), "All running: press Start in opentrack");
  EXPECT_EQ(stepName(PlayStep::trackIR), "trackir");
  EXPECT_EQ(stepName(PlayStep::bridge), "bridge");
  EXPECT_EQ(stepName(PlayStep::opentrack), "opentrack");
  EXPECT_EQ(stepName(PlayStep::allRunning), "done");
}

}  // namespace
}  // namespace posebridge
