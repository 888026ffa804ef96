#include "programs/launch_routes.h"

namespace posebridge {

void launchTrackIR(ResponseWriter& writer, const Request&) { writer.setStatus(501); }
void launchOpentrack(ResponseWriter& writer, const Request&) { writer.setStatus(501); }
void checkConfigExists(ResponseWriter& writer, const Request&) { writer.setStatus(501); }

}  // namespace posebridge
