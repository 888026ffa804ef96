#include "server/access.h"

#include <array>
#include <string>

namespace posebridge {
namespace {

using namespace std::string_view_literals;

constexpr std::array kOwnHosts = {"localhost:8000"sv, "127.0.0.1:8000"sv, "[::1]:8000"sv};
constexpr std::array kOwnOrigins = {"http://localhost:8000"sv, "http://127.0.0.1:8000"sv,
                                    "http://[::1]:8000"sv};

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& allowed) {
  for (std::string_view candidate : allowed)
    if (equalsIgnoringCase(value, candidate)) return true;
  return false;
}

}  // namespace

bool isOwnHost(const Request& request) {
  int hostHeaders = 0;
  for (const HttpHeader& header : request.headers) {
    if (!equalsIgnoringCase(header.name, "Host")) continue;
    ++hostHeaders;
    if (!isOneOf(header.value, kOwnHosts)) return false;
  }
  if (!request.authority.empty() && !isOneOf(request.authority, kOwnHosts)) return false;
  // HTTP/1.0 made Host optional. Browsers always send it, so a request
  // without one comes from no web page and cannot be a rebinding attack.
  if (hostHeaders == 0 && request.version == 10) return true;
  return hostHeaders == 1;
}

bool isCrossSite(const Request& request) {
  if (auto site = request.header("Sec-Fetch-Site"))
    return !(equalsIgnoringCase(*site, "same-origin") || equalsIgnoringCase(*site, "none"));
  if (auto origin = request.header("Origin")) return !isOneOf(*origin, kOwnOrigins);
  return false;
}

}  // namespace posebridge
