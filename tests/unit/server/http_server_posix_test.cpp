// The server over real sockets, on a free port of the loopback interface.

#include "server/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/stack_trace.h"
#include "server/connection.h"
#include "server/listen_socket.h"
#include "server/refusal.h"

namespace posebridge {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Reply = http::response<http::string_body>;

constexpr char kHost[] = "Host: localhost:8000\r\n";
// What the server is told to name itself in every reply.
constexpr char kSoftware[] = "Tester/2.0";

class Client {
 public:
  // `receiveBuffer`, when given, is set before connecting, so that a client
  // that does not read stops the server's writes early.
  explicit Client(unsigned short port, const char* address = "127.0.0.1",
                  std::optional<int> receiveBuffer = std::nullopt) {
    const auto endpoint = tcp::endpoint(asio::ip::make_address(address), port);
    socket_.open(endpoint.protocol());
    if (receiveBuffer) socket_.set_option(asio::socket_base::receive_buffer_size(*receiveBuffer));
    socket_.connect(endpoint);
  }

  void send(const std::string& raw) { asio::write(socket_, asio::buffer(raw)); }

  // The next reply, or empty when the server closed the connection instead.
  std::optional<Reply> read(bool toHead = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(toHead);
    boost::system::error_code error;
    http::read(socket_, buffer_, parser, error);
    if (error) return std::nullopt;
    return parser.release();
  }

  std::optional<Reply> get(const std::string& path) {
    send("GET " + path + " HTTP/1.1\r\n" + kHost + "\r\n");
    return read();
  }

  // Whether the server has closed its side (nothing more to read).
  bool closedByServer() {
    char byte;
    boost::system::error_code error;
    asio::read(socket_, asio::buffer(&byte, 1), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
  }

  // Reads and drops whatever comes until the server closes; false when it
  // has not closed within `limit`.
  bool drainUntilClosed(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<char> scratch(64 * 1024);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd entry{socket_.native_handle(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
      boost::system::error_code error;
      socket_.read_some(asio::buffer(scratch), error);
      if (error) return error == asio::error::eof || error == asio::error::connection_reset;
    }
  }

 private:
  asio::io_context context_;
  tcp::socket socket_{context_};
  boost::beast::flat_buffer buffer_;
};

ServerOptions withSoftware() {
  ServerOptions options;
  options.software = kSoftware;
  return options;
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.handle("/hello", [](ResponseWriter& w, const Request& r) {
      w.write("hello from " + r.remoteAddress.substr(0, r.remoteAddress.rfind(':')));
    });
    router.handle("/fault", [](ResponseWriter& w, const Request&) {
      w.write("half a reply");
      throw std::runtime_error("the handler broke");
    });
    router.handle("/echo", [](ResponseWriter& w, const Request& r) { w.write(r.body); });
    router.handle("/run-time-fault", [](ResponseWriter&, const Request&) {
      throw platform::RunTimeFault("the library broke");
    });
    router.handle("/large",
                  [](ResponseWriter& w, const Request&) { w.write(std::string(1 << 20, 'x')); });
    router.handle("/slow", [this](ResponseWriter& w, const Request&) {
      std::this_thread::sleep_for(options.requestDeadline * 3);
      w.write("slow but sure");
    });
    server = std::make_unique<HttpServer>(router, options);
    server->listen(0);
    port = server->port();
    thread = std::thread([this] { server->run(); });
  }

  void TearDown() override {
    server->stop();
    if (thread.joinable()) thread.join();
    server.reset();  // closes open connections and joins their threads
  }

  ServerOptions options = withSoftware();
  Router router;
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  unsigned short port = 0;
};

// The same server with a request deadline short enough to wait out.
class RequestDeadline : public HttpServerTest {
 protected:
  RequestDeadline() { options.requestDeadline = std::chrono::milliseconds(300); }

  // Long past the deadline, yet short of a stalled client's patience.
  std::chrono::milliseconds pastTheDeadline() const { return options.requestDeadline * 4; }
};

TEST_F(HttpServerTest, ServesSeveralRequestsOnOneConnection) {
  Client client(port);
  for (int i = 0; i < 3; ++i) {
    auto reply = client.get("/hello");
    ASSERT_TRUE(reply) << "request " << i;
    EXPECT_EQ(reply->result_int(), 200);
    EXPECT_EQ(reply->body(), "hello from 127.0.0.1");
    EXPECT_EQ((*reply)[http::field::content_length], "20");
    EXPECT_EQ((*reply)[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_FALSE((*reply)[http::field::date].empty());
    EXPECT_EQ(std::string((*reply)[http::field::server]), kSoftware);
    EXPECT_TRUE(reply->keep_alive());
  }
  // Pipelined: both requests sent before either reply is read.
  client.send(std::string("GET /hello HTTP/1.1\r\n") + kHost + "\r\nPOST /echo HTTP/1.1\r\n" +
              kHost + "Content-Length: 4\r\n\r\nping");
  EXPECT_EQ(client.read()->body(), "hello from 127.0.0.1");
  EXPECT_EQ(client.read()->body(), "ping");
}

TEST_F(HttpServerTest, AnswersHttp10AndClosesUnlessAskedToKeepAlive) {
  Client client(port);
  client.send(std::string("GET /hello HTTP/1.0\r\n") + kHost + "\r\n");
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->version(), 10);
  EXPECT_EQ(reply->body(), "hello from 127.0.0.1");
  EXPECT_TRUE(client.closedByServer());

  Client keeping(port);
  for (int i = 0; i < 2; ++i) {
    keeping.send(std::string("GET /hello HTTP/1.0\r\n") + kHost + "Connection: keep-alive\r\n\r\n");
    auto again = keeping.read();
    ASSERT_TRUE(again) << "request " << i;
    EXPECT_EQ(again->version(), 10);
    EXPECT_TRUE(again->keep_alive());
  }
}

TEST_F(HttpServerTest, ClosesWhenTheClientAsksTo) {
  Client client(port);
  client.send(std::string("GET /hello HTTP/1.1\r\n") + kHost + "Connection: close\r\n\r\n");
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->keep_alive());
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpServerTest, HeadRepliesCarryNoBodyOnTheWire) {
  Client client(port);
  client.send(std::string("HEAD /hello HTTP/1.1\r\n") + kHost + "\r\n");
  auto head = client.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ((*head)[http::field::content_length], "20");
  // Had a body followed, it would be read as the next reply and fail.
  auto next = client.get("/hello");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "hello from 127.0.0.1");
}

TEST_F(HttpServerTest, AHandlerFaultEndsOnlyItsOwnConnection) {
  Client bystander(port);
  ASSERT_TRUE(bystander.get("/hello"));

  ::testing::internal::CaptureStderr();
  Client faulty(port);
  faulty.send(std::string("GET /fault HTTP/1.1\r\n") + kHost + "\r\n");
  EXPECT_FALSE(faulty.read()) << "the half-built reply must not be sent";
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("the handler broke"), std::string::npos) << log;

  auto reply = bystander.get("/hello");
  ASSERT_TRUE(reply) << "the other connection must go on";
  EXPECT_EQ(reply->result_int(), 200);
  EXPECT_TRUE(Client(port).get("/hello")) << "new connections must still be served";
}

TEST_F(HttpServerTest, ARunTimeFaultIsLoggedWithTheStackWhereItWasRaised) {
  ::testing::internal::CaptureStderr();
  Client faulty(port);
  faulty.send(std::string("GET /run-time-fault HTTP/1.1\r\n") + kHost + "\r\n");
  EXPECT_FALSE(faulty.read());
  std::string log = ::testing::internal::GetCapturedStderr();
  // One log line, then a line per frame.
  EXPECT_NE(log.find(": the library broke\n  #0 "), std::string::npos) << log;
  EXPECT_NE(log.find("\n  #1 "), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
  EXPECT_TRUE(Client(port).get("/hello"));
}

TEST_F(HttpServerTest, AnswersUnreadableRequests400AndCloses) {
  for (const char* raw :
       {"NOT A REQUEST\r\n\r\n", "GET /a%zz HTTP/1.1\r\nHost: localhost:8000\r\n\r\n",
        "GET relative HTTP/1.1\r\nHost: localhost:8000\r\n\r\n"}) {
    Client client(port);
    client.send(raw);
    auto reply = client.read();
    ASSERT_TRUE(reply) << raw;
    EXPECT_EQ(reply->result_int(), 400) << raw;
    EXPECT_EQ(reply->body(), "400 Bad Request");
    EXPECT_EQ(std::string((*reply)[http::field::server]), kSoftware) << raw;
    EXPECT_TRUE(client.closedByServer()) << raw;
  }
}

TEST_F(HttpServerTest, BoundsEveryPartOfARequestAndGoesOn) {
  const std::string post = std::string("POST /echo HTTP/1.1\r\n") + kHost;
  const std::string endless(2 * server_detail::kMaxRequestHead, 'a');
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"endless header line", "GET /hello HTTP/1.1\r\nX-Long: " + endless, 431},
      {"endless request line", "GET /" + endless, 431},
      {"too many header lines",
       [] {
         std::string raw = "GET /hello HTTP/1.1\r\n";
         while (raw.size() <= 2 * server_detail::kMaxRequestHead) raw += "X: y\r\n";
         return raw;
       }(),
       431},
      {"endless chunk-size line", post + "Transfer-Encoding: chunked\r\n\r\n1;" + endless, 413},
      {"endless trailer line",
       post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-Trailer: " + endless, 413},
      {"body past the limit",
       post + "Content-Length: " + std::to_string(server_detail::kMaxRequestBody + 1) + "\r\n\r\n",
       413},
  };
  for (const Case& c : cases) {
    Client client(port);
    client.send(c.raw);
    auto reply = client.read();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->result_int(), c.status) << c.name;
    EXPECT_FALSE(reply->keep_alive()) << c.name;
    EXPECT_TRUE(client.closedByServer()) << c.name;
  }
  // A chunked body within the limits still goes through.
  Client client(port);
  client.send(post + "Transfer-Encoding: chunked\r\n\r\n2;x=y\r\nhi\r\n0\r\nT: 1\r\n\r\n");
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "hi");
}

TEST_F(HttpServerTest, AnErrorReplyOutlivesTheUnreadRestOfTheRequest) {
  // The client is still sending when the server has answered: closing at
  // once with its bytes unread would reset the connection, and the reply
  // could be lost on the way.
  for (int i = 0; i < 5; ++i) {
    Client client(port);
    std::string flood = "GET /hello HTTP/1.1\r\n";
    while (flood.size() < 1024 * 1024) flood += "X-Filler: " + std::string(100, 'f') + "\r\n";
    std::thread sender([&] {
      try {
        client.send(flood);
      } catch (const boost::system::system_error&) {
      }
    });
    auto reply = client.read();
    sender.join();
    ASSERT_TRUE(reply) << "attempt " << i;
    EXPECT_EQ(reply->result_int(), 431);
  }
}

TEST_F(HttpServerTest, AtTheCapTheOldestIdleConnectionMakesRoom) {
  std::vector<std::unique_ptr<Client>> idle;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    idle.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(idle.back()->get("/hello")) << "connection " << i;
  }
  std::vector<std::unique_ptr<Client>> newcomers;
  for (int i = 0; i < 3; ++i) {
    newcomers.push_back(std::make_unique<Client>(port));
    auto reply = newcomers.back()->get("/hello");
    ASSERT_TRUE(reply) << "newcomer " << i;
    EXPECT_EQ(reply->result_int(), 200);
  }
  // The oldest went, oldest first; the others are still served.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(idle[i]->closedByServer()) << "connection " << i;
  for (std::size_t i = 3; i < kMaxConnections; ++i)
    ASSERT_TRUE(idle[i]->get("/hello")) << "connection " << i;
}

TEST_F(HttpServerTest, AtTheCapWithNoneIdleANewcomerGets503) {
  // Each has begun a request, so none may be taken away.
  std::vector<std::unique_ptr<Client>> busy;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    busy.push_back(std::make_unique<Client>(port));
    busy.back()->send("GET /hello HTTP/1.1\r\n");
  }
  {
    Client newcomer(port);
    newcomer.send(std::string("GET /hello HTTP/1.1\r\n") + kHost + "\r\n");
    auto reply = newcomer.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result_int(), 503);
    EXPECT_EQ(std::string((*reply)[http::field::server]), kSoftware);
    EXPECT_FALSE(reply->keep_alive());
    EXPECT_TRUE(newcomer.closedByServer());
  }
  // The requests in flight are not harmed by it.
  busy.front()->send(std::string(kHost) + "\r\n");
  auto reply = busy.front()->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);
}

// The same server, telling which refused requests it saw.
class FullServer : public HttpServerTest {
 protected:
  FullServer() {
    options.refusedRequest = [this](const Request& request) {
      std::lock_guard lock(mutex);
      refused.push_back(request.method + " " + request.path);
    };
  }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return refused;
  }

  std::mutex mutex;
  std::vector<std::string> refused;
};

TEST_F(FullServer, ARefusedConnectionsRequestLineStillReachesTheServersOwner) {
  // Every slot busy in mid-request, so none can be taken away.
  std::vector<std::unique_ptr<Client>> busy;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    busy.push_back(std::make_unique<Client>(port));
    busy.back()->send("GET /hello HTTP/1.1\r\n");
  }
  struct Case {
    const char* name;
    std::string raw;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"a ping",
       std::string("GET /keep-alive?t=1 HTTP/1.1\r\n") + kHost + "\r\n",
       {"GET /keep-alive"}},
      {"a line in two pieces", "POST /keep-alive HTTP/1.1\r\n", {"POST /keep-alive"}},
      {"no request line", "NOT A REQUEST\r\n\r\n", {}},
      {"a line past the bound",
       "GET /" + std::string(2 * kMaxRefusedLine, 'a') + " HTTP/1.1\r\n",
       {}},
      {"nothing at all", "", {}},
  };
  for (const Case& c : cases) {
    refused.clear();
    Client newcomer(port);
    if (c.raw.starts_with("POST")) {
      newcomer.send(c.raw.substr(0, 7));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      newcomer.send(c.raw.substr(7));
    } else if (!c.raw.empty()) {
      newcomer.send(c.raw);
    }
    // A silent client gets its 503 once the short wait for its line is over.
    auto reply = newcomer.read();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->result_int(), 503) << c.name;
    EXPECT_EQ(seen(), c.seen) << c.name;
  }
  // The requests in flight were not harmed.
  busy.front()->send(std::string(kHost) + "\r\n");
  auto reply = busy.front()->read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);
}

TEST(RequestLine, MethodAndTargetOrNothing) {
  struct Case {
    const char* line;
    const char* method;  // nullptr: no request
    const char* path;
  } cases[] = {
      {"GET /keep-alive HTTP/1.1", "GET", "/keep-alive"},
      {"HEAD /keep-alive?x=1 HTTP/1.0", "HEAD", "/keep-alive"},
      {"GET /keep%2Dalive HTTP/1.1", "GET", "/keep-alive"},
      {"GET /keep-alive", nullptr, nullptr},
      {"GET  HTTP/1.1", nullptr, nullptr},
      {" /keep-alive HTTP/1.1", nullptr, nullptr},
      {"GET /keep-alive SPDY/3", nullptr, nullptr},
      {"GET /a%zz HTTP/1.1", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto request = server_detail::requestFromLine(c.line);
    if (!c.method) {
      EXPECT_FALSE(request) << c.line;
      continue;
    }
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->path, c.path);
  }
}

TEST_F(RequestDeadline, AClientThatStallsInARequestOrAReplyIsClosed) {
  const std::string head = std::string("GET /hello HTTP/1.1\r\n") + kHost;
  std::string pipelined;
  for (int i = 0; i < 16; ++i) pipelined += "GET /large HTTP/1.1\r\n" + std::string(kHost) + "\r\n";
  struct Case {
    const char* name;
    std::string sent;
    std::optional<int> receiveBuffer;
  };
  const Case cases[] = {
      {"in the request line", "GET /hel", std::nullopt},
      {"in the headers", head, std::nullopt},
      {"between head and body",
       std::string("POST /echo HTTP/1.1\r\n") + kHost + "Content-Length: 10\r\n\r\n", std::nullopt},
      {"inside the body",
       std::string("POST /echo HTTP/1.1\r\n") + kHost + "Content-Length: 10\r\n\r\nabc",
       std::nullopt},
      {"inside a chunked body",
       std::string("POST /echo HTTP/1.1\r\n") + kHost + "Transfer-Encoding: chunked\r\n\r\n5\r\nab",
       std::nullopt},
      // 16 MB asked for, and none of it read: the server's writes block.
      {"taking no reply", pipelined, 4096},
  };
  std::vector<std::unique_ptr<Client>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<Client>(port, "127.0.0.1", c.receiveBuffer));
    clients.back()->send(c.sent);
  }
  std::this_thread::sleep_for(pastTheDeadline());
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_TRUE(clients[i]->drainUntilClosed(std::chrono::seconds(5))) << cases[i].name;
}

TEST_F(RequestDeadline, ATrickledRequestIsClosedAtTheDeadlineToo) {
  // Each byte comes well within the deadline, the whole head never does.
  Client client(port);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    try {
      for (char byte : std::string("GET /hello HTTP/1.1\r\nX-Slow: ") + std::string(1000, 'a')) {
        if (stop) return;
        client.send(std::string(1, byte));
        std::this_thread::sleep_for(options.requestDeadline / 10);
      }
    } catch (const boost::system::system_error&) {
    }
  });
  bool closed = client.drainUntilClosed(pastTheDeadline() + std::chrono::seconds(5));
  stop = true;
  trickle.join();
  EXPECT_TRUE(closed);
}

TEST_F(RequestDeadline, NeitherAnIdleConnectionNorARunningHandlerHasADeadline) {
  Client client(port);
  ASSERT_TRUE(client.get("/hello"));
  std::this_thread::sleep_for(pastTheDeadline());
  auto afterIdling = client.get("/hello");
  ASSERT_TRUE(afterIdling) << "an idle connection was closed";
  EXPECT_EQ(afterIdling->result_int(), 200);

  auto slow = client.get("/slow");  // the handler takes three deadlines
  ASSERT_TRUE(slow) << "the connection was closed while its handler ran";
  EXPECT_EQ(slow->body(), "slow but sure");
}

TEST_F(RequestDeadline, AtTheCapStalledClientsGiveWayOncePastTheirDeadline) {
  std::vector<std::unique_ptr<Client>> stalled;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    stalled.push_back(std::make_unique<Client>(port));
    stalled.back()->send("GET /hello HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(pastTheDeadline());
  for (int i = 0; i < 3; ++i) {
    auto reply = Client(port).get("/hello");
    ASSERT_TRUE(reply) << "newcomer " << i;
    EXPECT_EQ(reply->result_int(), 200) << "newcomer " << i;
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POSEBRIDGE_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(POSEBRIDGE_ADDRESS_SANITIZED)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif

TEST_F(HttpServerTest, RunningOutOfDescriptorsPausesAcceptingAndThenGoesOn) {
  if (kAddressSanitized) {
    // UndefinedBehaviorSanitizer, built in with AddressSanitizer, checks an
    // object's type through a pipe of its own; with no descriptor left it
    // takes Asio's live objects for bad ones and ends the process.
    GTEST_SKIP() << "the sanitizer runtime itself needs a free descriptor";
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The client's socket is made first; then no descriptor is left, so the
  // server's accept fails until the limit is lifted again.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  const int lowestFree = ::dup(0);
  ::close(lowestFree);
  ::testing::internal::CaptureStderr();
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);

  const std::string request = std::string("GET /hello HTTP/1.1\r\n") + kHost + "\r\n";
  ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  char reply[64] = {};
  ssize_t got = ::read(client, reply, sizeof reply - 1);
  ::close(client);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_GT(got, 0);
  EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 200 OK")) << reply;
  EXPECT_NE(log.find("http: Accept error: "), std::string::npos) << log;
  EXPECT_NE(log.find("; retrying in 5ms"), std::string::npos) << log;
  EXPECT_NE(log.find("; retrying in 10ms"), std::string::npos) << "the pause grows: " << log;
}

TEST(AcceptErrors, OnlyThoseThatPassAreRetried) {
  namespace errc = boost::system::errc;
  using boost::system::error_code;
  for (error_code passing :
       {error_code(asio::error::no_descriptors),
        errc::make_error_code(errc::too_many_files_open_in_system),
        error_code(asio::error::connection_aborted), error_code(asio::error::no_buffer_space),
        error_code(asio::error::no_memory)})
    EXPECT_TRUE(server_detail::isPassingAcceptError(passing)) << passing.message();
  for (error_code lasting :
       {error_code(asio::error::bad_descriptor), error_code(asio::error::invalid_argument),
        error_code(asio::error::access_denied), error_code(asio::error::not_socket)})
    EXPECT_FALSE(server_detail::isPassingAcceptError(lasting)) << lasting.message();
}

TEST_F(HttpServerTest, SendsContinueToAClientThatWaitsForIt) {
  Client client(port);
  client.send(std::string("POST /echo HTTP/1.1\r\n") + kHost +
              "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  auto interim = client.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result_int(), 100);
  client.send("hello");
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "hello");
}

TEST_F(HttpServerTest, ListensOnTheIpv6LoopbackToo) {
  std::optional<Client> client;
  try {
    client.emplace(port, "::1");
  } catch (const boost::system::system_error&) {
    GTEST_SKIP() << "no IPv6 on this machine";
  }
  auto reply = client->get("/hello");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "hello from [::1]");
}

// As the fatal log does when its message holds the window: a handler closes
// the server and stays. Every client learns at once that nobody will answer,
// whatever its connection was doing, and the port is free for the next
// program.
TEST_F(HttpServerTest, ClosedFromAHandlerItFreesThePortAndDropsEveryConnection) {
  // Shared with the handlers, whose threads may still be leaving the
  // latches' waits when the test body returns.
  auto closedLatch = std::make_shared<std::latch>(1);
  auto busyLatch = std::make_shared<std::latch>(1);
  auto releaseLatch = std::make_shared<std::latch>(1);
  std::latch& closed = *closedLatch;
  std::latch& busyInside = *busyLatch;
  std::latch& release = *releaseLatch;
  router.handle("/close", [this, closedLatch, releaseLatch](ResponseWriter&, const Request&) {
    server->close();
    closedLatch->count_down();
    releaseLatch->wait();
  });
  router.handle("/busy", [busyLatch, releaseLatch](ResponseWriter& w, const Request&) {
    busyLatch->count_down();
    releaseLatch->wait();
    w.write("too late");
  });
  Client idle(port);
  ASSERT_TRUE(idle.get("/hello"));  // kept alive, between requests
  Client midRequest(port);
  midRequest.send("GET /hello HTTP/1.1\r\n");
  Client busy(port);
  busy.send(std::string("GET /busy HTTP/1.1\r\n") + kHost + "\r\n");
  busyInside.wait();
  Client closer(port);
  closer.send(std::string("GET /close HTTP/1.1\r\n") + kHost + "\r\n");
  closed.wait();

  for (const char* address : {"127.0.0.1", "::1"}) {
    asio::io_context context;
    tcp::socket socket(context);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address(address), port), error);
    namespace errc = boost::system::errc;
    if (error == errc::address_family_not_supported || error == errc::address_not_available)
      continue;  // no IPv6 on this machine
    EXPECT_EQ(error, asio::error::connection_refused) << address;
  }
  HttpServer next(router);
  EXPECT_NO_THROW(next.listen(port));

  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(midRequest.closedByServer());
  EXPECT_TRUE(busy.closedByServer());  // while its handler still runs
  EXPECT_TRUE(closer.closedByServer());
  release.count_down();
  // With nothing left to serve, run() ends by itself.
  thread.join();
}

TEST_F(HttpServerTest, ATakenPortGivesAListenErrorNamingStepAddressAndReason) {
  HttpServer second(router);
  try {
    second.listen(port);
    FAIL() << "a second server listened on the same port";
  } catch (const ListenError& error) {
    EXPECT_EQ(std::string(error.what()), "listen tcp 127.0.0.1:" + std::to_string(port) +
                                             ": bind: " + std::strerror(EADDRINUSE));
    EXPECT_EQ(error.failure(), ListenFailure::addressInUse);
  }
}

TEST(ListenErrors, WhatThePlayerCanDoDependsOnTheReason) {
  namespace errc = boost::system::errc;
  using boost::system::error_code;
  using boost::system::system_category;
  struct Case {
    error_code error;
    ListenFailure failure;
  } cases[] = {
      {error_code(EADDRINUSE, system_category()), ListenFailure::addressInUse},
      {error_code(EACCES, system_category()), ListenFailure::accessDenied},
      {error_code(EADDRNOTAVAIL, system_category()), ListenFailure::addressUnavailable},
      {error_code(EAFNOSUPPORT, system_category()), ListenFailure::addressUnavailable},
      {errc::make_error_code(errc::too_many_files_open), ListenFailure::other},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server_detail::classifyListenError(c.error), c.failure) << c.error.message();
}

TEST(HttpServer, AnotherProgramOnTheIpv6LoopbackPortIsAListenErrorToo) {
  // Browsers try [::1] first for "localhost": serving on 127.0.0.1 alone
  // would send them to whoever holds [::1].
  asio::io_context context;
  tcp::acceptor holder(context);
  boost::system::error_code error;
  holder.open(tcp::v6(), error);
  if (!error) holder.bind(tcp::endpoint(asio::ip::address_v6::loopback(), 0), error);
  if (error) GTEST_SKIP() << "no IPv6 on this machine";
  holder.listen();
  const unsigned short port = holder.local_endpoint().port();

  Router router;
  HttpServer server(router);
  try {
    server.listen(port);
    FAIL() << "listened although [::1]:" << port << " is taken";
  } catch (const ListenError& listenError) {
    EXPECT_EQ(std::string(listenError.what()),
              "listen tcp [::1]:" + std::to_string(port) + ": bind: " + std::strerror(EADDRINUSE));
  }
  // The IPv4 half it had is let go, so that a probe of the port finds the
  // other program, not this one.
  tcp::acceptor v4(context);
  v4.open(tcp::v4());
  v4.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
  EXPECT_FALSE(error) << error.message();
}

}  // namespace
}  // namespace posebridge
