#include "server/static_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "server/ranges.h"
#include "server/sniff.h"
#include "server/url.h"

namespace posebridge {
namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last element of a path, trailing slashes ignored ("/a/b/" → "b").
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A redirect relative to the request's own path, query kept, no body.
void localRedirect(ResponseWriter& writer, const Request& request, std::string location) {
  if (!request.rawQuery.empty()) location += "?" + request.rawQuery;
  writer.setHeader("Location", std::move(location));
  writer.setStatus(301);
}

void serveListing(ResponseWriter& writer, const AssetSet& assets) {
  std::vector<std::string_view> names;
  for (const EmbeddedFile& file : assets.files()) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  writer.setHeader("Content-Type", "text/html; charset=utf-8");
  std::string body = "<pre>\n";
  for (std::string_view name : names)
    body += "<a href=\"" + escapeUrlPath(name) + "\">" + htmlEscape(name) + "</a>\n";
  body += "</pre>\n";
  writer.setStatus(200);
  writer.write(body);
}

void serveFile(ResponseWriter& writer, const Request& request, const EmbeddedFile& file) {
  const std::string_view content = file.bytes;
  std::string type(contentTypeByExtension(file.name));
  if (type.empty()) type = detectContentType(content);
  writer.setHeader("Content-Type", type);
  if (endsWith(file.name, ".html")) {
    // The pages act on a click; no other site may frame them to steer one.
    writer.setHeader("X-Frame-Options", "SAMEORIGIN");
    writer.setHeader("Content-Security-Policy", "frame-ancestors 'self'");
  }

  RangeRequest ranges;
  // Ranges are defined for GET (and HEAD, which answers as GET would). An
  // If-Range needs a validator to match, and these files carry none, so it
  // always asks for the whole file.
  const bool rangesApply = request.method == "GET" || request.method == "HEAD";
  if (auto header = request.header("Range"); header && rangesApply && !request.header("If-Range"))
    ranges = parseRange(*header, content.size());

  std::string partial;
  std::string_view send = content;
  int status = 200;
  switch (ranges.outcome) {
    case RangeRequest::Outcome::kUnsatisfiable:
      writer.setHeader("Content-Range", "bytes */" + std::to_string(content.size()));
      replyError(writer, 416, "invalid range: failed to overlap");
      return;
    case RangeRequest::Outcome::kPartial:
      status = 206;
      if (ranges.ranges.size() == 1) {
        const ByteRange& range = ranges.ranges.front();
        writer.setHeader("Content-Range", contentRange(range, content.size()));
        send = content.substr(range.start, range.length);
      } else {
        std::string boundary = makeBoundary();
        writer.setHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
        partial = multipartByteranges(content, ranges.ranges, type, boundary);
        send = partial;
      }
      break;
    case RangeRequest::Outcome::kWhole:
      break;
  }
  writer.setHeader("Accept-Ranges", "bytes");
  writer.setHeader("Content-Length", std::to_string(send.size()));
  writer.setStatus(status);
  if (request.method != "HEAD") writer.write(send);
}

void serveAsset(const AssetSet& assets, ResponseWriter& writer, const Request& request) {
  std::string path;
  if (request.path.empty() || request.path[0] != '/') path.push_back('/');
  path.append(request.path);

  // The canonical address of an index page is its folder. The target is
  // relative so that it holds wherever the folder is mounted.
  if (endsWith(path, "/index.html")) {
    localRedirect(writer, request, "./");
    return;
  }

  const std::string name = cleanUrlPath(path);
  if (name == "/") {
    if (path.back() != '/') {
      localRedirect(writer, request, std::string(baseName(path)) + "/");
      return;
    }
    serveListing(writer, assets);
    return;
  }

  const EmbeddedFile* file = assets.find(std::string_view(name).substr(1));
  if (!file) {
    replyError(writer, 404, "404 page not found");
    return;
  }
  if (path.back() == '/') {
    localRedirect(writer, request, "../" + std::string(baseName(path)));
    return;
  }
  serveFile(writer, request, *file);
}

}  // namespace

std::string_view contentTypeByExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
  std::string_view extension = name.substr(dot);
  if (equalsIgnoringCase(extension, ".html")) return "text/html; charset=utf-8";
  if (equalsIgnoringCase(extension, ".css")) return "text/css; charset=utf-8";
  if (equalsIgnoringCase(extension, ".js")) return "text/javascript; charset=utf-8";
  if (equalsIgnoringCase(extension, ".png")) return "image/png";
  return {};
}

Handler staticFileHandler(const AssetSet& assets) {
  return [assets](ResponseWriter& writer, const Request& request) {
    serveAsset(assets, writer, request);
  };
}

}  // namespace posebridge
