#pragma once

#include <string_view>

#include "server/asset_set.h"
#include "server/http.h"

namespace posebridge {

// The catch-all handler: serves the asset set at the site root, with the
// folder listing at "/", canonical-path redirects, 404 for unknown names and
// range requests on files. The handler keeps its own copy of `assets`.
Handler staticFileHandler(const AssetSet& assets);

// The content type that a file name's extension decides (".html", ".css",
// ".js", ".png", any case), or empty when the bytes must decide.
std::string_view contentTypeByExtension(std::string_view name);

}  // namespace posebridge
