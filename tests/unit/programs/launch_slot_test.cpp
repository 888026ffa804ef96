#include "programs/launch_slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace posebridge {
namespace {

// A launch whose end the test decides; it counts how often it is asked.
struct Script {
  LaunchOutcome outcome;
  int waits = 0;
};

class ScriptedLaunch : public LaunchInFlight {
 public:
  explicit ScriptedLaunch(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  LaunchOutcome wait(std::chrono::milliseconds) override {
    ++script_->waits;
    return script_->outcome;
  }

 private:
  std::shared_ptr<Script> script_;
};

std::unique_ptr<LaunchInFlight> launchOf(const std::shared_ptr<Script>& script) {
  return std::make_unique<ScriptedLaunch>(script);
}

TEST(LaunchSlot, OnePressAtATime) {
  std::vector<LaunchOutcome> late;
  LaunchSlot slot([&](const LaunchOutcome& outcome) { late.push_back(outcome); });
  EXPECT_FALSE(slot.busy());
  {
    auto claim = slot.claim();
    ASSERT_TRUE(claim);
    EXPECT_TRUE(slot.busy());
    EXPECT_FALSE(slot.claim());
    auto script = std::make_shared<Script>(Script{{LaunchState::failed, "no"}});
    LaunchOutcome outcome = claim->await(launchOf(script), std::chrono::seconds(15));
    EXPECT_EQ(outcome.state, LaunchState::failed);
    EXPECT_EQ(outcome.failure, "no");
    // Until the press has answered, the slot is still its own.
    EXPECT_FALSE(slot.claim());
  }
  EXPECT_FALSE(slot.busy());
  // A press that ends before it starts anything gives the slot back too.
  { EXPECT_TRUE(slot.claim()); }
  EXPECT_TRUE(slot.claim());
  EXPECT_TRUE(late.empty());
}

// A launch that outlasts its press keeps the slot until it ends, however it
// ends, and its end is told once.
TEST(LaunchSlot, ALaunchThatOutlastsItsPressHoldsTheSlotUntilItEnds) {
  for (LaunchState end : {LaunchState::started, LaunchState::failed}) {
    std::vector<LaunchOutcome> late;
    LaunchSlot slot([&](const LaunchOutcome& outcome) { late.push_back(outcome); });
    auto script = std::make_shared<Script>();
    {
      auto claim = slot.claim();
      ASSERT_TRUE(claim);
      EXPECT_EQ(claim->await(launchOf(script), std::chrono::seconds(15)).state,
                LaunchState::starting);
    }
    EXPECT_TRUE(slot.busy());
    EXPECT_FALSE(slot.claim());
    EXPECT_TRUE(late.empty());

    script->outcome = {end, end == LaunchState::failed ? "declined" : ""};
    int asked = script->waits;
    EXPECT_FALSE(slot.busy());
    EXPECT_EQ(script->waits, asked + 1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].state, end);
    EXPECT_EQ(late[0].failure, script->outcome.failure);
    // Let go of: never asked again.
    EXPECT_TRUE(slot.claim());
    EXPECT_FALSE(slot.busy());
    EXPECT_EQ(script->waits, asked + 1);
    EXPECT_EQ(late.size(), 1u);
  }
}

TEST(LaunchSlot, AClaimNoticesThatALeftLaunchHasEnded) {
  LaunchSlot slot;
  auto script = std::make_shared<Script>();
  slot.claim()->await(launchOf(script), std::chrono::milliseconds(0));
  EXPECT_FALSE(slot.claim());
  script->outcome.state = LaunchState::started;
  EXPECT_TRUE(slot.claim());
}

}  // namespace
}  // namespace posebridge
