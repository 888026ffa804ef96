#include "bridge/bridge_routes.h"

namespace posebridge {

void RunApp(ResponseWriter& writer, const Request&) { writer.setStatus(501); }
void StopApp(ResponseWriter& writer, const Request&) { writer.setStatus(501); }

}  // namespace posebridge
