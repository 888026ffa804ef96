#include "server/refusal.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <utility>

namespace posebridge::server_detail {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

struct LineRead : std::enable_shared_from_this<LineRead> {
  LineRead(asio::io_context& context, tcp::socket s, RefusedLine d)
      : socket(std::move(s)), timer(context), done(std::move(d)) {}

  void start(std::chrono::milliseconds time, std::size_t limit) {
    timer.expires_after(time);
    timer.async_wait([self = shared_from_this()](const error_code& error) {
      // Cancelling the read ends it: the client was too slow.
      if (!error) self->socket.cancel(self->ignored);
    });
    asio::async_read_until(socket, asio::dynamic_buffer(received, limit), "\r\n",
                           [self = shared_from_this()](const error_code& error, std::size_t end) {
                             self->timer.cancel();
                             std::string line;
                             if (!error) line = self->received.substr(0, end - 2);
                             self->done(std::move(self->socket), std::move(line));
                           });
  }

  tcp::socket socket;
  asio::steady_timer timer;
  RefusedLine done;
  std::string received;
  error_code ignored;
};

}  // namespace

void readRefusedLine(asio::io_context& context, tcp::socket socket, std::chrono::milliseconds time,
                     std::size_t limit, RefusedLine done) {
  std::make_shared<LineRead>(context, std::move(socket), std::move(done))->start(time, limit);
}

std::optional<Request> requestFromLine(std::string_view line) {
  const auto methodEnd = line.find(' ');
  if (methodEnd == std::string_view::npos || methodEnd == 0) return std::nullopt;
  const auto targetEnd = line.find(' ', methodEnd + 1);
  if (targetEnd == std::string_view::npos || targetEnd == methodEnd + 1) return std::nullopt;
  if (line.substr(targetEnd + 1).substr(0, 5) != "HTTP/") return std::nullopt;
  return makeRequest(std::string(line.substr(0, methodEnd)),
                     std::string(line.substr(methodEnd + 1, targetEnd - methodEnd - 1)));
}

}  // namespace posebridge::server_detail
