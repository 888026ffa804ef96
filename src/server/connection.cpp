#include "server/connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <optional>

#include "base/log.h"
#include "server/reply.h"

namespace posebridge::server_detail {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

std::optional<Request> toRequest(http::request<http::string_body>& message,
                                 const std::string& remote) {
  auto request = makeRequest(std::string(message.method_string()), std::string(message.target()));
  if (!request) return std::nullopt;
  for (const auto& field : message)
    request->headers.push_back({std::string(field.name_string()), std::string(field.value())});
  request->body = std::move(message.body());
  request->remoteAddress = remote;
  request->version = message.version();
  return request;
}

// The reply to a request that could not be read; the connection closes
// after it.
void writeReadError(tcp::socket& socket, int status) {
  std::string message = std::to_string(status) + " " + std::string(statusText(status));
  std::string reply = "HTTP/1.1 " + message +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close"
                      "\r\nContent-Length: " +
                      std::to_string(message.size()) + "\r\n\r\n" + message;
  error_code ignored;
  asio::write(socket, asio::buffer(reply), ignored);
}

// The status for a request the parser refused, or 0 when the client just
// went away.
int readErrorStatus(const error_code& error) {
  if (error.category() != http::make_error_code(http::error::bad_target).category()) return 0;
  if (error == http::error::end_of_stream || error == http::error::partial_message) return 0;
  if (error == http::error::header_limit || error == http::error::buffer_overflow) return 431;
  if (error == http::error::body_limit) return 413;
  return 400;
}

bool expectsContinue(const http::request<http::string_body>& message) {
  auto expect = message[http::field::expect];
  return equalsIgnoringCase({expect.data(), expect.size()}, "100-continue");
}

void writeResponse(tcp::socket& socket, Response&& response, unsigned version, bool keepAlive,
                   error_code& error) {
  http::response<http::string_body> message;
  message.version(version == 10 ? 10 : 11);
  message.result(static_cast<unsigned>(response.status));
  message.set(http::field::date, httpDate(std::chrono::system_clock::now()));
  for (const HttpHeader& header : response.headers) message.insert(header.name, header.value);
  message.keep_alive(keepAlive);
  message.body() = std::move(response.body);
  http::write(socket, message, error);
}

}  // namespace

std::string formatEndpoint(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

void serveConnection(const Router& router, tcp::socket& socket, const std::string& remote) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    error_code error;
    http::read_header(socket, buffer, parser, error);
    if (!error && expectsContinue(parser.get())) {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::write(socket, asio::buffer(kContinue, sizeof kContinue - 1), error);
    }
    if (!error) http::read(socket, buffer, parser, error);
    if (error) {
      if (int status = readErrorStatus(error)) writeReadError(socket, status);
      return;
    }

    http::request<http::string_body>& message = parser.get();
    const bool keepAlive = message.keep_alive();
    auto request = toRequest(message, remote);
    if (!request) {
      writeReadError(socket, 400);
      return;
    }

    Response response;
    try {
      response = router.serve(*request);
    } catch (const std::exception& fault) {
      logLine("http: fault serving " + remote + ": " + fault.what());
      return;
    } catch (...) {
      logLine("http: fault serving " + remote + ": unknown exception");
      return;
    }
    writeResponse(socket, std::move(response), request->version, keepAlive, error);
    if (error || !keepAlive) return;
  }
}

}  // namespace posebridge::server_detail
