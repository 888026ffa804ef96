#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include "server/http.h"

namespace posebridge {

// The process-wide route table: exact paths, plus the catch-all "/" for
// every path without a route of its own. Routes may be added while requests
// are being served; a path is registered once.
class Router {
 public:
  // Throws std::invalid_argument when the path is already registered or
  // does not start with "/".
  void handle(std::string path, Handler handler);

  // Answers one request: the access checks, path cleaning, then the route's
  // handler, and the reply finished for sending. An exception from the
  // handler passes through to the caller.
  Response serve(const Request& request) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, Handler, std::less<>> exact_;
  Handler catchAll_;
};

Router& processRouter();

}  // namespace posebridge
