#include "platform/files.h"
#include "programs/launch_command.h"

namespace posebridge {
namespace {

class PowerShellLaunch : public LaunchInFlight {
 public:
  explicit PowerShellLaunch(std::unique_ptr<platform::WatchedProcess> process)
      : process_(std::move(process)) {}

  LaunchOutcome wait(std::chrono::milliseconds patience) override {
    auto ended = process_->waitFor(patience);
    if (!ended) return {};
    if (ended->exitStatus == 0) return {LaunchState::started, {}};
    return {LaunchState::failed, launcherFailure(ended->errorOutput, ended->exitStatus)};
  }

 private:
  std::unique_ptr<platform::WatchedProcess> process_;
};

}  // namespace

// Start-Process returns once the program's process has been created; a
// process list taken before PowerShell has got that far (a second press of
// the button, say) would not show it.
StartedLaunch startLaunch(std::string_view executable) {
  // PowerShell starts in the system folder, not in ours: Windows PowerShell
  // 5.1 reads its current folder as a wildcard pattern, and Start-Process
  // fails in one whose name holds "[" (PowerShell issue 11940). A relative
  // path still means what it meant here.
  platform::Command command = powerShellStart(platform::absolutePath(std::string(executable)));
  platform::WatchedStart start = platform::startWatched(
      command.program, command.args, platform::systemFolder(), kLauncherErrorLimit);
  if (!start.process) return {nullptr, start.error};
  return {std::make_unique<PowerShellLaunch>(std::move(start.process)), {}};
}

}  // namespace posebridge
