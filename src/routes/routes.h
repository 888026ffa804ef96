#pragma once

#include "server/asset_set.h"
#include "server/router.h"

namespace posebridge {

// "/" (the asset set), "/exit", the two launch routes and the configuration
// check, in that order.
void RunHandles(Router& router, const AssetSet& assets);

// The bridge start and stop routes, "/bridge-status", "/start-everything",
// "/create-config", "/select-file", "/settings" and "/check-processes", in
// that order.
void RunCommonHandles(Router& router);

}  // namespace posebridge
