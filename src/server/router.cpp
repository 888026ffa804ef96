#include "server/router.h"

#include <mutex>
#include <stdexcept>

#include "server/access.h"
#include "server/reply.h"
#include "server/url.h"

namespace posebridge {

void Router::handle(std::string path, Handler handler) {
  if (path.empty() || path[0] != '/') throw std::invalid_argument("route path must start with /");
  std::unique_lock lock(mutex_);
  if (path == "/") {
    if (catchAll_) throw std::invalid_argument("route registered twice: /");
    catchAll_ = std::move(handler);
    return;
  }
  if (!exact_.emplace(path, std::move(handler)).second)
    throw std::invalid_argument("route registered twice: " + path);
}

Response Router::serve(const Request& request) const {
  ResponseWriter writer;
  if (!isOwnHost(request)) {
    replyError(writer, 403, "403 Forbidden");
    return finishReply(std::move(writer), request);
  }

  // CONNECT names a host, not a path, so it is routed as sent.
  const bool cleaned = request.method != "CONNECT";
  const std::string path = cleaned ? cleanRequestUrlPath(request.path) : request.path;

  Handler handler;
  bool exact = false;
  {
    std::shared_lock lock(mutex_);
    if (auto it = exact_.find(path); it != exact_.end()) {
      handler = it->second;
      exact = true;
    } else {
      handler = catchAll_;
    }
  }

  // Fetching the page's files is harmless from anywhere (a page elsewhere
  // may show the pictures); everything that acts must come from the page.
  const bool readsAFile = !exact && (request.method == "GET" || request.method == "HEAD");
  if (!readsAFile && isCrossSite(request)) {
    replyError(writer, 403, "403 Forbidden");
  } else if (cleaned && path != request.path) {
    std::string location = escapeUrlPath(path);
    if (!request.rawQuery.empty()) location += "?" + request.rawQuery;
    redirect(writer, request, location, 301);
  } else if (!handler) {
    replyError(writer, 404, "404 page not found");
  } else {
    handler(writer, request);
  }
  return finishReply(std::move(writer), request);
}

Router& processRouter() {
  // Never destroyed: request threads may still route while the process ends.
  static Router* router = new Router;
  return *router;
}

}  // namespace posebridge
