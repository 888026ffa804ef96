// Request handling as the server does it, without sockets: path cleaning, the
// router's access checks and redirects, and the static files with their
// Range replies. Input: a method line, a target line, header lines
// ("Name: value"), then an empty line and the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/asset_set.h"
#include "server/http.h"
#include "server/ranges.h"
#include "server/router.h"
#include "server/static_files.h"
#include "server/url.h"

using namespace posebridge;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string_view takeLine(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

const AssetSet& assets() {
  static const AssetSet* set = new AssetSet(prepareAssetSet());
  return *set;
}

const Router& router() {
  static Router* r = [] {
    auto* made = new Router;
    made->handle("/", staticFileHandler(assets()));
    made->handle("/keep-alive", [](ResponseWriter&, const Request&) {});
    made->handle("/check-processes",
                 [](ResponseWriter& w, const Request&) { w.write("{\"a\":true}"); });
    return made;
  }();
  return *r;
}

// No empty, "." or ".." segment is left, except ".." leading a relative path.
void checkClean(std::string_view cleaned) {
  check(!cleaned.empty());
  if (cleaned == "." || cleaned == "/") return;
  check(cleaned.back() != '/');
  bool rooted = cleaned.front() == '/';
  std::string_view rest = rooted ? cleaned.substr(1) : cleaned;
  bool leading = !rooted;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    check(!segment.empty() && segment != ".");
    if (segment == "..")
      check(leading);
    else
      leading = false;
  }
}

void checkRanges(std::string_view header, std::uint64_t size) {
  RangeRequest asked = parseRange(header, size);
  if (asked.outcome != RangeRequest::Outcome::kPartial) {
    check(asked.ranges.empty() || asked.outcome == RangeRequest::Outcome::kUnsatisfiable);
    return;
  }
  check(!asked.ranges.empty());
  std::uint64_t total = 0;
  for (const ByteRange& range : asked.ranges) {
    check(range.length > 0 && range.start < size && range.length <= size - range.start);
    total += range.length;
  }
  check(total <= size);
}

void checkReply(const Request& request, const Response& response) {
  check(response.status >= 100 && response.status <= 599);
  if (auto length = response.header("Content-Length"); length && request.method != "HEAD")
    check(*length == std::to_string(response.body.size()));
  if (request.method == "HEAD") check(response.body.empty());
  if (request.method != "GET" || (response.status != 200 && response.status != 206)) return;

  // A file's reply is the file, or for one range exactly that slice of it.
  std::string name = cleanUrlPath(request.path);
  if (name.size() < 2) return;
  const EmbeddedFile* file = assets().find(std::string_view(name).substr(1));
  if (file == nullptr) return;
  if (response.status == 200) {
    check(response.body == file->bytes);
    return;
  }
  auto type = response.header("Content-Type");
  check(type.has_value());
  if (type->starts_with("multipart/byteranges")) return;
  auto contentRange = response.header("Content-Range");
  check(contentRange.has_value());
  auto asked = parseRange(*request.header("Range"), file->bytes.size());
  check(asked.outcome == RangeRequest::Outcome::kPartial && asked.ranges.size() == 1);
  const ByteRange& range = asked.ranges.front();
  check(*contentRange == posebridge::contentRange(range, file->bytes.size()));
  check(response.body == file->bytes.substr(range.start, range.length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string method(takeLine(rest));
  std::string target(takeLine(rest));

  std::string cleaned = cleanUrlPath(target);
  checkClean(cleaned);
  check(cleanUrlPath(cleaned) == cleaned);
  std::string routed = cleanRequestUrlPath(target);
  check(!routed.empty() && routed.front() == '/');
  check(cleanRequestUrlPath(routed) == routed);

  auto request = makeRequest(method, target);
  if (!request) return 0;
  while (!rest.empty()) {
    std::string_view line = takeLine(rest);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  request->body = std::string(rest);
  request->remoteAddress = "127.0.0.1:50000";

  if (auto range = request->header("Range")) {
    checkRanges(*range, 0);
    checkRanges(*range, 1);
    checkRanges(*range, 12345);
  }
  checkReply(*request, router().serve(*request));
  return 0;
}
