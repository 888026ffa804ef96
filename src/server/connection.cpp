#include "server/connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <optional>

#include "base/log.h"
#include "platform/error.h"
#include "platform/stack_trace.h"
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

// The status for a request the parser refused, or 0 when the client just
// went away.
int readErrorStatus(const error_code& error, bool headerDone) {
  if (error.category() != http::make_error_code(http::error::bad_target).category()) return 0;
  if (error == http::error::end_of_stream || error == http::error::partial_message) return 0;
  // A full buffer before the header's end is an over-long header; after
  // it, an over-long chunk-size or trailer line.
  if (error == http::error::buffer_overflow) return headerDone ? 413 : 431;
  if (error == http::error::header_limit) return 431;
  if (error == http::error::body_limit) return 413;
  return 400;
}

void writeReadError(TimedSocket& socket, Deadline& deadline, int status,
                    std::string_view software) {
  deadline.start();
  std::string reply = closingErrorReply(status, software);
  error_code ignored;
  asio::write(socket, asio::buffer(reply), ignored);
}

bool expectsContinue(const http::request<http::string_body>& message) {
  auto expect = message[http::field::expect];
  return equalsIgnoringCase({expect.data(), expect.size()}, "100-continue");
}

void writeResponse(TimedSocket& socket, Response&& response, unsigned version, bool keepAlive,
                   std::string_view software, error_code& error) {
  http::response<http::string_body> message;
  message.version(version == 10 ? 10 : 11);
  message.result(static_cast<unsigned>(response.status));
  message.set(http::field::date, httpDate(std::chrono::system_clock::now()));
  if (!software.empty()) message.set(http::field::server, std::string(software));
  for (const HttpHeader& header : response.headers) message.insert(header.name, header.value);
  message.keep_alive(keepAlive);
  message.body() = std::move(response.body);
  http::write(socket, message, error);
}

}  // namespace

std::string faultText(const std::string& remote, std::exception_ptr fault) {
  std::string text = "http: fault serving " + remote + ": ";
  try {
    std::rethrow_exception(fault);
  } catch (const platform::RunTimeFault& runTime) {
    text += runTime.what();
    std::string stack = platform::describeStack(runTime.stack());
    if (!stack.empty()) {
      stack.pop_back();  // the log line brings its own line feed
      text += "\n" + stack;
    }
  } catch (const std::exception& other) {
    text += other.what();
  } catch (...) {
    text += "unknown exception";
  }
  return text;
}

std::string errorText(const error_code& error) {
  if (error.category() == boost::system::system_category())
    return platform::errorText(static_cast<unsigned long>(error.value()));
  return error.message();
}

bool isPassingAcceptError(const error_code& error) {
  namespace errc = boost::system::errc;
  // Asio maps the Windows codes (WSAEMFILE, WSAENOBUFS, an AcceptEx whose
  // client went away) to these same values.
  return error == asio::error::no_descriptors || error == errc::too_many_files_open_in_system ||
         error == asio::error::connection_aborted || error == asio::error::connection_reset ||
         error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

std::string formatEndpoint(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

std::string closingErrorReply(int status, std::string_view software) {
  std::string message = std::to_string(status) + " " + std::string(statusText(status));
  std::string server = software.empty() ? "" : "\r\nServer: " + std::string(software);
  return "HTTP/1.1 " + message + server +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close"
         "\r\nContent-Length: " +
         std::to_string(message.size()) + "\r\n\r\n" + message;
}

ConnectionEnd serveConnection(const Router& router, tcp::socket& socket, const std::string& remote,
                              const IdleWait& waitIdle, Deadline& deadline,
                              std::string_view software) {
  error_code setupError;
  socket.non_blocking(true, setupError);
  if (setupError) return ConnectionEnd::close;
  TimedSocket timed(socket, deadline);
  boost::beast::flat_buffer buffer(kMaxRequestHead);
  for (;;) {
    // Between requests the connection is idle, and may be closed to make
    // room for another; once a byte of the next request is here, it is not.
    deadline.clear();
    if (buffer.size() == 0 && !waitIdle()) return ConnectionEnd::close;

    deadline.start();
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxRequestHead);
    parser.body_limit(kMaxRequestBody);
    error_code error;
    http::read_header(timed, buffer, parser, error);
    if (!error && expectsContinue(parser.get())) {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::write(timed, asio::buffer(kContinue, sizeof kContinue - 1), error);
    }
    if (!error) http::read(timed, buffer, parser, error);
    if (error) {
      int status = readErrorStatus(error, parser.is_header_done());
      if (status == 0) return ConnectionEnd::close;
      writeReadError(timed, deadline, status, software);
      return ConnectionEnd::linger;
    }

    http::request<http::string_body>& message = parser.get();
    const bool keepAlive = message.keep_alive();
    auto request = toRequest(message, remote);
    if (!request) {
      writeReadError(timed, deadline, 400, software);
      return ConnectionEnd::linger;
    }

    // A handler may wait on the user (the file dialog) or hold the request
    // until the program ends; that is no stalled client.
    deadline.clear();
    Response response;
    try {
      response = router.serve(*request);
    } catch (...) {
      logLine(faultText(remote, std::current_exception()));
      return ConnectionEnd::close;
    }
    deadline.start();
    writeResponse(timed, std::move(response), request->version, keepAlive, software, error);
    if (error || !keepAlive) return ConnectionEnd::close;
  }
}

}  // namespace posebridge::server_detail
