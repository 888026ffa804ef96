#include "routes/routes.h"

#include <string>

#include "routes/bridge_routes.h"
#include "routes/config_routes.h"
#include "routes/diagnosis_routes.h"
#include "routes/exit_route.h"
#include "routes/launch_routes.h"
#include "routes/route_suffix.h"
#include "routes/settings_route.h"
#include "routes/start_everything_route.h"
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
  router.handle("/bridge-status", reportBridgeStatus);
  router.handle("/pose", reportPose);
  router.handle("/start-everything", startEverythingHandler);
  router.handle("/create-config", createConfig);
  router.handle("/select-file", selectFileHandler);
  router.handle("/settings", settingsHandler);
  router.handle("/check-processes", checkRunningProcesses);
  router.handle("/diagnosis", reportDiagnosis);
  router.handle("/log", reportLog);
  router.handle("/report", reportReport);
}

}  // namespace posebridge
