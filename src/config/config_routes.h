#pragma once

#include "server/http.h"

namespace posebridge {

void createConfig(ResponseWriter& writer, const Request& request);
void selectFileHandler(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
