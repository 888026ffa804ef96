// Posebridge: forwards TrackIR 5 head poses to opentrack's UDP input, driven
// from a local web page.

#include <exception>
#include <optional>
#include <string>

#include "base/log.h"
#include "bridge/bridge.h"
#include "config/config.h"
#include "diagnosis/health_minutes.h"
#include "lifetime/console_wait.h"
#include "lifetime/start_server.h"
#include "lifetime/watchdog.h"
#include "platform/console.h"
#include "platform/scheduling.h"
#include "routes/routes.h"
#include "routes/start_everything_route.h"

namespace posebridge {
namespace {

// With keep_running set, a run keeps the program up after its page has
// gone: a browser that discards the tab must not end the poses mid-game. A
// run counts until it is stopped, also one whose sender has ended. The
// setting is read only while a run is up, as the file is read anew for
// everything else.
bool runKeepsProgram() {
  if (!bridgeStatus().running) return false;
  std::optional<std::string> path = findConfigFilePath(std::string(kConfigFolder));
  if (!path) return false;
  ConfigFileRead read = readConfigFile(*path);
  return !read.error && configSwitch(read.config, kKeepRunningKey);
}

void AuthInit() {
  StartServer();
  // The routes hold on to the asset set for the life of the process.
  static const AssetSet* assets = nullptr;
  try {
    assets = new AssetSet(prepareAssetSet());
  } catch (const std::exception& error) {
    fatal(error.what());
  }
  SetupKeepAlive(processRouter(), runKeepsProgram);
  RunHandles(processRouter(), *assets);
}

}  // namespace
}  // namespace posebridge

int main() {
  using namespace posebridge;
  platform::initConsole();
  // Once for the whole process, before any thread starts.
  platform::optOutOfPowerThrottling();
  AuthInit();
  RunCommonHandles(processRouter());
  startHealthMinutes();
  // With autostart on, the sequence runs once the page can be reached, so
  // that a page opened meanwhile shows its step; it waits for no page.
  OpenBrowserInterface(startEverythingIfAsked);
}
