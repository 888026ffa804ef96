#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace posebridge {

struct HttpHeader {
  std::string name;
  std::string value;
};

// A request as handlers see it, free of any HTTP library's types.
struct Request {
  std::string method;     // as sent, case kept ("post" is not "POST")
  std::string target;     // as sent: the path and, after "?", the query
  std::string path;       // the target's path, percent-decoded
  std::string rawQuery;   // the part after "?", not decoded
  std::string authority;  // the host named by an absolute-form target, else empty
  std::vector<HttpHeader> headers;
  std::string body;
  std::string remoteAddress;  // "address:port" of the client
  unsigned version = 11;      // 10 for HTTP/1.0, 11 for HTTP/1.1

  // The first header of that name (case-insensitive), or empty.
  std::optional<std::string_view> header(std::string_view name) const;
  // The first value of a query parameter, percent-decoded; empty when absent.
  std::string queryValue(std::string_view key) const;
};

// Builds a Request from a method and target as they arrived; the path and
// query come from the target. Empty when the target is malformed.
std::optional<Request> makeRequest(std::string method, std::string target);

// What a handler builds: headers, at most one status, and body bytes. The
// status and headers are fixed by the first body byte written: later
// setHeader and setStatus calls change nothing.
class ResponseWriter {
 public:
  // Replaces any header of that name.
  void setHeader(std::string_view name, std::string value);
  void removeHeader(std::string_view name);
  // The first status set wins; later ones are ignored.
  void setStatus(int status);
  void write(std::string_view bytes);

  const std::optional<int>& status() const { return status_; }
  const std::vector<HttpHeader>& headers() const { return headers_; }
  const std::string& body() const { return body_; }
  std::optional<std::string_view> header(std::string_view name) const;
  // Whether any body byte has been written.
  bool written() const { return written_; }

 private:
  std::optional<int> status_;
  std::vector<HttpHeader> headers_;
  std::string body_;
  bool written_ = false;
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// The plain-text error reply: the status, Content-Type
// "text/plain; charset=utf-8", X-Content-Type-Options "nosniff", and the
// message followed by a line feed.
void replyError(ResponseWriter& writer, int status, std::string_view message);

// A redirect: the status and Location. A relative target is resolved against
// the request's path. GET and HEAD get Content-Type "text/html;
// charset=utf-8", and GET a short body with a link to the target; other
// methods get neither.
void redirect(ResponseWriter& writer, const Request& request, std::string_view location,
              int status);

// The finished reply that goes on the wire, without the Date header, which
// the server adds when sending.
struct Response {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const;
};

// The reason phrase of a status ("Moved Permanently"), or empty.
std::string_view statusText(int status);

// ASCII case-insensitive comparison, as header names are compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Removes every header named `name` (in any case) from `headers`, leaving
// the first `from` entries alone.
void eraseHeaders(std::vector<HttpHeader>& headers, std::string_view name, std::size_t from = 0);

}  // namespace posebridge
