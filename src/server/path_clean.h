#pragma once

#include <string>
#include <string_view>

namespace posebridge {

// The shortest path equivalent to `path` by lexical processing alone:
// repeated "/" fold into one, "." segments go, ".." removes the segment
// before it (at the root it is dropped), and no trailing "/" is left except
// for the root. An empty result is ".".
std::string cleanPath(std::string_view path);

// The router's form of a request path: rooted, cleaned as above, but a
// trailing "/" on the request survives.
std::string cleanRequestPath(std::string_view path);

}  // namespace posebridge
