#include "programs/launch_command.h"

namespace posebridge {
namespace {

// There is no PowerShell to go through: the file itself is started, and
// whether it could be is known at once.
class EndedLaunch : public LaunchInFlight {
 public:
  explicit EndedLaunch(LaunchOutcome outcome) : outcome_(std::move(outcome)) {}
  LaunchOutcome wait(std::chrono::milliseconds) override { return outcome_; }

 private:
  LaunchOutcome outcome_;
};

}  // namespace

StartedLaunch startLaunch(std::string_view executable) {
  LaunchOutcome outcome{LaunchState::started, {}};
  if (auto error = platform::startDetached(std::string(executable), {}))
    outcome = {LaunchState::failed, *error};
  return {std::make_unique<EndedLaunch>(std::move(outcome)), {}};
}

}  // namespace posebridge
