// The probe that a second start sends to whoever holds its port.

#include "lifetime/probe.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "server/http_server.h"

namespace posebridge {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ProbeReply, OnlyAStatusLineThenThisProgramsServerHeader) {
  struct Case {
    const char* head;
    bool posebridge;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nDate: x\r\nServer: Posebridge/1.0\r\n\r\n", true},
      {"HTTP/1.1 503 Service Unavailable\r\nserver:Posebridge/2.3.4\r\nConnection: close\r\n\r\n",
       true},
      {"HTTP/1.0 403 Forbidden\r\nSERVER: \tPosebridge/1.0\r\n", true},  // cut short
      {"HTTP/1.1 200 OK\r\nServer: nginx/1.22\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nServer: Posebridge\r\n\r\n", false},  // no version
      {"HTTP/1.1 200 OK\r\nServer: nginx\r\nServer: Posebridge/1.0\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nX-Server: Posebridge/1.0\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\n\r\nServer: Posebridge/1.0\r\n", false},  // in the body
      {"HTTP/1.1 200 OK\r\nServer: Posebridge/1.0", false},          // line not ended
      {"SSH-2.0-OpenSSH_9.2\r\nServer: Posebridge/1.0\r\n\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPosebridgeReply(c.head), c.posebridge) << c.head;
}

// A program on a loopback port that is not this one: it answers `reply`
// to whatever comes, or nothing at all when `reply` is empty.
class Stranger {
 public:
  explicit Stranger(std::optional<std::string> reply) : reply_(std::move(reply)) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      boost::system::error_code error;
      tcp::socket socket = acceptor_.accept(error);
      if (error) return;
      char scratch[512];
      socket.read_some(asio::buffer(scratch), error);
      if (reply_) asio::write(socket, asio::buffer(*reply_), error);
      // Holds the connection open until the probe gives up on it.
      socket.read_some(asio::buffer(scratch), error);
    });
  }
  ~Stranger() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  unsigned short port() const { return port_; }

 private:
  std::optional<std::string> reply_;
  asio::io_context context_;
  tcp::acceptor acceptor_{context_};
  unsigned short port_ = 0;
  std::thread thread_;
};

TEST(ProbeLoopbackPort, TellsThisProgramFromOthersAndFromNobody) {
  Router router;
  ServerOptions options;
  options.software = std::string(kServerSoftware);
  HttpServer server(router, options);
  server.listen(0);
  std::thread serving([&] { server.run(); });
  EXPECT_EQ(probeLoopbackPort(server.port()), PortHolder::posebridge);
  server.stop();
  serving.join();

  Stranger web("HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(probeLoopbackPort(web.port()), PortHolder::other);

  Stranger chatty(std::string(64 * 1024, 'x'));
  EXPECT_EQ(probeLoopbackPort(chatty.port()), PortHolder::other);

  unsigned short freePort;
  {
    asio::io_context context;
    tcp::acceptor probe(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    freePort = probe.local_endpoint().port();
  }
  EXPECT_EQ(probeLoopbackPort(freePort), PortHolder::nobody);
}

TEST(ProbeLoopbackPort, ASilentHolderIsAnotherProgramOnceTheTimeIsUp) {
  Stranger silent(std::nullopt);
  const auto start = Clock::now();
  EXPECT_EQ(probeLoopbackPort(silent.port(), milliseconds(300)), PortHolder::other);
  // Only a lower bound: a loaded machine may wake late.
  EXPECT_GE(Clock::now() - start, milliseconds(300));
}

}  // namespace
}  // namespace posebridge
