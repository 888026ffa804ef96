#include "routes.h"

#include <string>

#include "bridge/bridge_routes.h"
#include "bridge/route_suffix.h"
#include "config/config_routes.h"
#include "lifetime/exit_route.h"
#include "programs/launch_routes.h"
#include "programs/process_status.h"
#include "server/static_files.h"

namespace posebridge {

void RunHandles(Router& router, const AssetSet& assets) {
  router.handle("/", staticFileHandler(assets));
  router.handle("/exit", exitHandler);
  router.handle("/launch-TrackIR", launchTrackIR);
  router.handle("/launch-opentrack", launchOpentrack);
  router.handle("/check-config-exists", checkConfigExists);
}

void RunCommonHandles(Router& router) {
  router.handle("/run-application-" + std::string(kRouteSuffix), RunApp);
  router.handle("/stop-application-" + std::string(kRouteSuffix), StopApp);
  router.handle("/create-config", createConfig);
  router.handle("/select-file", selectFileHandler);
  router.handle("/check-processes", checkRunningProcesses);
}

}  // namespace posebridge
