#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "server/http.h"

namespace posebridge::test_support {

// A request as the server would hand it to the router, from this server's
// own page unless the headers say otherwise.
inline Request makeTestRequest(const std::string& method, const std::string& target,
                               std::initializer_list<HttpHeader> headers = {},
                               bool withHost = true) {
  auto request = makeRequest(method, target);
  if (!request) throw std::invalid_argument("bad test target " + target);
  if (withHost) request->headers.push_back({"Host", "localhost:8000"});
  for (const HttpHeader& header : headers) request->headers.push_back(header);
  request->remoteAddress = "127.0.0.1:50000";
  return *request;
}

}  // namespace posebridge::test_support
