#include "routes/bridge_routes.h"

#include "base/log.h"
#include "bridge/bridge.h"

namespace posebridge {

void RunApp(ResponseWriter& writer, const Request&) {
  StartApp();
  consoleLine("Application started");
  writer.write("Application started");
}

void StopApp(ResponseWriter& writer, const Request&) {
  StopApplication();
  consoleLine("Application stopped");
  writer.write("Application stopped");
}

}  // namespace posebridge
