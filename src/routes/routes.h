#pragma once

#include "server/asset_set.h"
#include "server/router.h"

namespace posebridge {

// "/" (the asset set), "/exit", the two launch routes and the configuration
// check, in that order.
void RunHandles(Router& router, const AssetSet& assets);

// The bridge start and stop routes, "/create-config", "/select-file" and
// "/check-processes", in that order.
void RunCommonHandles(Router& router);

}  // namespace posebridge
