// Placeholders until the server lands.
#include "server/asset_set.h"
#include "server/router.h"
#include "server/server.h"
#include "server/static_files.h"

namespace posebridge {

void Router::handle(std::string, Handler) {}
Response Router::serve(const Request&) const { return {}; }
Router& processRouter() {
  static Router router;
  return router;
}
void StartServer() {}
const EmbeddedFile* AssetSet::find(std::string_view) const { return nullptr; }
AssetSet prepareAssetSet() { return AssetSet(embeddedFiles()); }
Handler staticFileHandler(const AssetSet&) { return {}; }

}  // namespace posebridge
