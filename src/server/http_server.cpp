#include "server/http_server.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "platform/error.h"
#include "platform/sockets.h"
#include "server/connection.h"
#include "server/listen_socket.h"

namespace posebridge {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using namespace server_detail;

std::string errorText(const error_code& error) {
  if (error.category() == boost::system::system_category())
    return platform::errorText(static_cast<unsigned long>(error.value()));
  return error.message();
}

std::unique_ptr<tcp::acceptor> openListener(asio::io_context& context,
                                            const tcp::endpoint& endpoint) {
  auto acceptor = std::make_unique<tcp::acceptor>(context);
  error_code error;
  auto fail = [&](const char* step) {
    namespace errc = boost::system::errc;
    const bool unavailable =
        error == errc::address_family_not_supported || error == errc::address_not_available;
    throw ListenError(
        "listen tcp " + formatEndpoint(endpoint) + ": " + step + ": " + errorText(error),
        unavailable);
  };
  acceptor->open(endpoint.protocol(), error);
  if (error) fail("socket");
  platform::keepFromChildren(acceptor->native_handle());
  setAddressOptions(*acceptor, error);
  if (error) fail("setsockopt");
  if (endpoint.address().is_v6()) {
    acceptor->set_option(asio::ip::v6_only(true), error);
    if (error) fail("setsockopt");
  }
  acceptor->bind(endpoint, error);
  if (error) fail("bind");
  acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) fail("listen");
  return acceptor;
}

// A client connection and the thread that serves it.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}

  tcp::socket socket;
  std::mutex mutex;  // orders the serving thread's close against a shutdown from stop
  bool closed = false;
  std::thread thread;
  std::atomic<bool> done{false};
};

void runConnection(const Router& router, Connection& connection) {
  error_code error;
  auto peer = connection.socket.remote_endpoint(error);
  const std::string remote = error ? std::string("unknown client") : formatEndpoint(peer);
  try {
    serveConnection(router, connection.socket, remote);
  } catch (const std::exception& fault) {
    logLine("http: fault serving " + remote + ": " + fault.what());
  } catch (...) {
    logLine("http: fault serving " + remote + ": unknown exception");
  }
  std::lock_guard lock(connection.mutex);
  connection.socket.shutdown(tcp::socket::shutdown_send, error);
  connection.socket.close(error);
  connection.closed = true;
}

}  // namespace

struct HttpServer::Impl {
  explicit Impl(const Router& r) : router(r) {}

  void accept(tcp::acceptor& acceptor, asio::steady_timer& retry);
  void startConnection(tcp::socket socket);
  // Joins the threads of connections that have ended. Holds `mutex`.
  void reapFinished();
  void closeAll();

  const Router& router;
  asio::io_context context;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::unique_ptr<asio::steady_timer>> retryTimers;
  std::mutex mutex;
  std::list<std::shared_ptr<Connection>> connections;
};

void HttpServer::Impl::accept(tcp::acceptor& acceptor, asio::steady_timer& retry) {
  acceptor.async_accept([this, &acceptor, &retry](const error_code& error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (error) {
      // Mostly running out of file handles; give connections time to end.
      logLine("http: Accept error: " + errorText(error) + "; retrying in 100ms");
      retry.expires_after(std::chrono::milliseconds(100));
      retry.async_wait([this, &acceptor, &retry](const error_code& waitError) {
        if (!waitError) accept(acceptor, retry);
      });
      return;
    }
    startConnection(std::move(socket));
    accept(acceptor, retry);
  });
}

void HttpServer::Impl::startConnection(tcp::socket socket) {
  platform::keepFromChildren(socket.native_handle());
  auto connection = std::make_shared<Connection>(std::move(socket));
  std::lock_guard lock(mutex);
  reapFinished();
  try {
    connection->thread = std::thread([this, connection] {
      runConnection(router, *connection);
      connection->done = true;
    });
  } catch (const std::system_error& error) {
    logLine(std::string("http: cannot start a connection thread: ") + error.what());
    return;  // dropping the connection closes it
  }
  connections.push_back(std::move(connection));
}

void HttpServer::Impl::reapFinished() {
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::Impl::closeAll() {
  std::list<std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(mutex);
    all.swap(connections);
  }
  for (auto& connection : all) {
    std::lock_guard lock(connection->mutex);
    error_code ignored;
    if (!connection->closed) connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
  }
  for (auto& connection : all) connection->thread.join();
}

HttpServer::HttpServer(const Router& router) : impl_(std::make_unique<Impl>(router)) {}

HttpServer::~HttpServer() {
  for (auto& acceptor : impl_->acceptors) {
    error_code ignored;
    acceptor->close(ignored);
  }
  impl_->closeAll();
}

void HttpServer::listen(unsigned short port) {
  auto v4 = openListener(impl_->context, tcp::endpoint(asio::ip::address_v4::loopback(), port));
  port = v4->local_endpoint().port();
  impl_->acceptors.push_back(std::move(v4));
  try {
    impl_->acceptors.push_back(
        openListener(impl_->context, tcp::endpoint(asio::ip::address_v6::loopback(), port)));
  } catch (const ListenError& error) {
    if (!error.addressUnavailable()) throw;
  }
  for (auto& acceptor : impl_->acceptors) {
    impl_->retryTimers.push_back(std::make_unique<asio::steady_timer>(impl_->context));
    impl_->accept(*acceptor, *impl_->retryTimers.back());
  }
}

unsigned short HttpServer::port() const {
  if (impl_->acceptors.empty()) return 0;
  error_code ignored;
  return impl_->acceptors.front()->local_endpoint(ignored).port();
}

void HttpServer::run() {
  impl_->context.run();
}

void HttpServer::stop() {
  impl_->context.stop();
}

}  // namespace posebridge
