#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace posebridge {

// A request target taken apart the way the router needs it.
struct RequestTarget {
  std::string path;       // percent-decoded
  std::string rawQuery;   // after the first "?", as sent
  std::string authority;  // host of an absolute-form or authority-form target, else empty
};

// Splits a request target (origin form "/p?q", absolute form "http://h/p?q",
// "*", or for CONNECT the authority form "h:port"). Empty when the target is
// malformed: no recognisable form, or a broken percent escape in the path.
std::optional<RequestTarget> parseTarget(std::string_view target, std::string_view method);

// Percent-decoding of a path (a "+" stays a "+"), or of a query component
// ("+" is a space). Empty on a malformed escape.
std::optional<std::string> unescapeUrlPath(std::string_view text);
std::optional<std::string> unescapeQueryComponent(std::string_view text);

// The first value of `key` in a raw query string ("a=1&b=2"), decoded; pairs
// that don't decode are skipped. Empty when absent.
std::optional<std::string> findQueryValue(std::string_view rawQuery, std::string_view key);

// Escapes a path for use inside a URL; "/" and the sub-delimiters allowed in
// paths stay as they are. A first segment holding ":" gets "./" in front so
// that it cannot read as a scheme.
std::string escapeUrlPath(std::string_view path);

// Escapes the five characters that matter in HTML text and attributes.
std::string htmlEscape(std::string_view text);

// Percent-escapes every byte outside printable ASCII (for Location values).
std::string hexEscapeNonAscii(std::string_view text);

// The shortest URL path equivalent to `path` by lexical processing alone:
// repeated "/" fold into one, "." segments go, ".." removes the segment
// before it (at the root it is dropped), and no trailing "/" is left except
// for the root. An empty result is ".".
std::string cleanUrlPath(std::string_view path);

// The router's form of a request path: rooted, cleaned as above, but a
// trailing "/" on the request survives.
std::string cleanRequestUrlPath(std::string_view path);

}  // namespace posebridge
