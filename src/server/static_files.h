#pragma once

#include "server/asset_set.h"
#include "server/http.h"

namespace posebridge {

// The catch-all handler: serves the asset set at the site root.
Handler staticFileHandler(const AssetSet& assets);

}  // namespace posebridge
