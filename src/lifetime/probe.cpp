#include "lifetime/probe.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>

#include "server/http.h"

namespace posebridge {

// The version comes from the build (the project's VERSION).
const std::string_view kServerSoftware = "Posebridge/" POSEBRIDGE_VERSION;

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

constexpr std::string_view kProbeRequest =
    "HEAD / HTTP/1.1\r\nHost: localhost:8000\r\nConnection: close\r\n\r\n";

enum class Answer { pending, refused, posebridge, other };

struct Ask : std::enable_shared_from_this<Ask> {
  explicit Ask(asio::io_context& context) : socket(context) {}

  void start(const tcp::endpoint& endpoint) {
    socket.async_connect(endpoint, [self = shared_from_this()](const error_code& error) {
      if (error) {
        self->answer = Answer::refused;
        return;
      }
      self->connected = true;
      asio::async_write(self->socket, asio::buffer(kProbeRequest),
                        [self](const error_code& error, std::size_t) {
                          if (error) {
                            self->answer = Answer::other;
                            return;
                          }
                          self->readHead();
                        });
    });
  }

  void readHead() {
    asio::async_read_until(socket, asio::dynamic_buffer(head, kMaxProbeReply), "\r\n\r\n",
                           [self = shared_from_this()](const error_code&, std::size_t) {
                             // A reply cut short by the bound or the close is judged by what came.
                             self->answer =
                                 isPosebridgeReply(self->head) ? Answer::posebridge : Answer::other;
                           });
  }

  tcp::socket socket;
  std::string head;
  Answer answer = Answer::pending;
  bool connected = false;
};

std::string_view lineAt(std::string_view text, std::size_t& at) {
  const auto end = text.find("\r\n", at);
  if (end == std::string_view::npos) {
    at = text.size();
    return {};  // a line without its end is not judged
  }
  std::string_view line = text.substr(at, end - at);
  at = end + 2;
  return line;
}

}  // namespace

bool isPosebridgeReply(std::string_view head) {
  std::size_t at = 0;
  if (lineAt(head, at).substr(0, 7) != "HTTP/1.") return false;
  for (std::string_view line = lineAt(head, at); !line.empty(); line = lineAt(head, at)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equalsIgnoringCase(line.substr(0, colon), "Server")) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    return value.substr(0, kServerProduct.size()) == kServerProduct;
  }
  return false;
}

PortHolder probeLoopbackPort(unsigned short port, std::chrono::milliseconds time) {
  asio::io_context context;
  std::array asks = {std::make_shared<Ask>(context), std::make_shared<Ask>(context)};
  asks[0]->start(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  asks[1]->start(tcp::endpoint(asio::ip::address_v6::loopback(), port));
  context.run_for(time);
  PortHolder holder = PortHolder::nobody;
  for (auto& ask : asks) {
    error_code ignored;
    ask->socket.close(ignored);
    // Connected but silent past the time: something holds the port that
    // is not this program, or not in a state to serve the page.
    if (ask->answer == Answer::other || (ask->answer == Answer::pending && ask->connected))
      return PortHolder::other;
    if (ask->answer == Answer::posebridge) holder = PortHolder::posebridge;
  }
  return holder;
}

}  // namespace posebridge
