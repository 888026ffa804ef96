#pragma once

#include <chrono>
#include <string>

#include "server/http.h"

namespace posebridge {

// Completes what a handler left in `writer` into the reply to send:
// - no status and no body: 200 with an empty body;
// - a body without a Content-Type: one sniffed from its first 512 bytes;
// - Content-Length always matches the body (a HEAD keeps the length the
//   handler announced, or that of the body it wrote, and loses the body);
// - 1xx, 204 and 304 replies carry neither body nor Content-Length.
Response finishReply(ResponseWriter&& writer, const Request& request);

// The Date header's form of a time: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point time);

}  // namespace posebridge
