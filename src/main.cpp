// Posebridge: forwards TrackIR 5 head poses to opentrack's UDP input, driven
// from a local web page.

#include <exception>

#include "base/log.h"
#include "diagnosis/health_minutes.h"
#include "lifetime/console_wait.h"
#include "lifetime/start_server.h"
#include "lifetime/watchdog.h"
#include "platform/console.h"
#include "platform/scheduling.h"
#include "routes/routes.h"

namespace posebridge {
namespace {

void AuthInit() {
  StartServer();
  // The routes hold on to the asset set for the life of the process.
  static const AssetSet* assets = nullptr;
  try {
    assets = new AssetSet(prepareAssetSet());
  } catch (const std::exception& error) {
    fatal(error.what());
  }
  SetupKeepAlive(processRouter());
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
  OpenBrowserInterface();
}
