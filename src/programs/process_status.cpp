#include "programs/process_status.h"

namespace posebridge {

void checkRunningProcesses(ResponseWriter& writer, const Request&) { writer.setStatus(501); }

}  // namespace posebridge
