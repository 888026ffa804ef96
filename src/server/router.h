#pragma once

#include <string>

#include "server/http.h"

namespace posebridge {

// The process-wide route table: exact paths, plus the catch-all "/" for
// every path without a route of its own. Routes may be added while requests
// are being served; a path is registered once.
class Router {
 public:
  void handle(std::string path, Handler handler);

  // Answers one request: the access checks, path cleaning, then the route's
  // handler. An exception from the handler passes through to the caller.
  Response serve(const Request& request) const;
};

Router& processRouter();

}  // namespace posebridge
