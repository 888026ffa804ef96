#include "server/http.h"

#include <algorithm>

#include "server/url.h"

namespace posebridge {

namespace {

template <typename Headers>
auto findHeader(Headers& headers, std::string_view name) {
  return std::find_if(headers.begin(), headers.end(),
                      [&](const HttpHeader& h) { return equalsIgnoringCase(h.name, name); });
}

std::optional<std::string_view> headerValue(const std::vector<HttpHeader>& headers,
                                            std::string_view name) {
  auto it = findHeader(headers, name);
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->value);
}

// Whether a redirect target names its own scheme ("http:...") or host
// ("//host/..."), in which case it is sent as given.
bool hasSchemeOrHost(std::string_view target) {
  if (target.rfind("//", 0) == 0) return true;
  std::size_t colon = target.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(target[0])) return false;
  for (char c : target.substr(1, colon - 1))
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

void eraseHeaders(std::vector<HttpHeader>& headers, std::string_view name, std::size_t from) {
  headers.erase(
      std::remove_if(headers.begin() + static_cast<std::ptrdiff_t>(from), headers.end(),
                     [&](const HttpHeader& h) { return equalsIgnoringCase(h.name, name); }),
      headers.end());
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  return headerValue(headers, name);
}

std::string Request::queryValue(std::string_view key) const {
  return findQueryValue(rawQuery, key).value_or(std::string());
}

std::optional<Request> makeRequest(std::string method, std::string target) {
  auto parts = parseTarget(target, method);
  if (!parts) return std::nullopt;
  Request request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.path = std::move(parts->path);
  request.rawQuery = std::move(parts->rawQuery);
  request.authority = std::move(parts->authority);
  return request;
}

void ResponseWriter::setHeader(std::string_view name, std::string value) {
  if (written_) return;
  auto it = findHeader(headers_, name);
  if (it != headers_.end()) {
    it->value = std::move(value);
    // A header is one entry, whatever the case it was first set in.
    eraseHeaders(headers_, name, static_cast<std::size_t>(it - headers_.begin()) + 1);
    return;
  }
  headers_.push_back({std::string(name), std::move(value)});
}

void ResponseWriter::removeHeader(std::string_view name) {
  if (written_) return;
  eraseHeaders(headers_, name);
}

void ResponseWriter::setStatus(int status) {
  if (!status_ && !written_) status_ = status;
}

void ResponseWriter::write(std::string_view bytes) {
  if (!written_) {
    written_ = true;
    if (!status_) status_ = 200;
  }
  body_.append(bytes);
}

std::optional<std::string_view> ResponseWriter::header(std::string_view name) const {
  return headerValue(headers_, name);
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  return headerValue(headers, name);
}

void replyError(ResponseWriter& writer, int status, std::string_view message) {
  // A length set for some other body would not fit this one.
  writer.removeHeader("Content-Length");
  writer.setHeader("Content-Type", "text/plain; charset=utf-8");
  writer.setHeader("X-Content-Type-Options", "nosniff");
  writer.setStatus(status);
  writer.write(message);
  writer.write("\n");
}

void redirect(ResponseWriter& writer, const Request& request, std::string_view location,
              int status) {
  std::string target(location);
  if (!hasSchemeOrHost(target)) {
    // Make a relative target absolute against the request's folder, then
    // tidy it, keeping a trailing "/" and the query.
    if (target.empty() || target[0] != '/') {
      std::string folder = request.path.empty() ? "/" : request.path;
      folder.erase(folder.rfind('/') + 1);
      target = folder + target;
    }
    std::string query;
    if (std::size_t q = target.find('?'); q != std::string::npos) {
      query = target.substr(q);
      target.erase(q);
    }
    const bool trailing = !target.empty() && target.back() == '/';
    target = cleanUrlPath(target);
    if (trailing && target.back() != '/') target.push_back('/');
    target += query;
  }
  target = hexEscapeNonAscii(target);

  const bool hadType = writer.header("Content-Type").has_value();
  writer.setHeader("Location", target);
  if (!hadType && (request.method == "GET" || request.method == "HEAD"))
    writer.setHeader("Content-Type", "text/html; charset=utf-8");
  writer.setStatus(status);
  if (hadType) return;
  // Older clients may not follow a redirect, so GET gets a link to follow.
  // HEAD announces the length that GET would send.
  const std::string link =
      "<a href=\"" + htmlEscape(target) + "\">" + std::string(statusText(status)) + "</a>.\n\n";
  if (request.method == "GET") writer.write(link);
  if (request.method == "HEAD") writer.setHeader("Content-Length", std::to_string(link.size()));
}

std::string_view statusText(int status) {
  struct Entry {
    int status;
    std::string_view text;
  };
  static constexpr Entry kTexts[] = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
      {505, "HTTP Version Not Supported"},
  };
  for (const Entry& entry : kTexts)
    if (entry.status == status) return entry.text;
  return {};
}

}  // namespace posebridge
