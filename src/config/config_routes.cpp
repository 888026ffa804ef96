#include "config/config_routes.h"

namespace posebridge {

void createConfig(ResponseWriter& writer, const Request&) { writer.setStatus(501); }
void selectFileHandler(ResponseWriter& writer, const Request&) { writer.setStatus(501); }

}  // namespace posebridge
