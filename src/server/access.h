#pragma once

#include "server/http.h"

namespace posebridge {

// The server answers only on the loopback port 8000, so these are the only
// hosts and origins that belong to it.
inline constexpr unsigned short kServerPort = 8000;

// Whether the request names this server as its host: Host (and the authority
// of an absolute-form target) must be "localhost:8000", "127.0.0.1:8000" or
// "[::1]:8000". Anything else may come from a page of some other site whose
// name was pointed at 127.0.0.1 (DNS rebinding), and is refused. HTTP/1.1
// requires exactly one Host; HTTP/1.0 may go without.
bool isOwnHost(const Request& request);

// Whether a browser marks the request as made on behalf of another site:
// Sec-Fetch-Site other than "same-origin" or "none", or, where a browser
// sends no Sec-Fetch-Site, an Origin other than this server's own. A request
// with neither header comes from no web page and passes.
bool isCrossSite(const Request& request);

}  // namespace posebridge
