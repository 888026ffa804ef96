#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "platform/sockets.h"
#include "server/connection.h"
#include "server/listen_socket.h"
#include "server/refusal.h"

namespace posebridge {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using namespace server_detail;

// How long a connection that got an error reply may go on sending before
// it is closed; Go's server waits as long.
constexpr std::chrono::milliseconds kLingerTime{500};
// The pauses before trying again after an accept error that passes.
constexpr std::chrono::milliseconds kFirstAcceptPause{5};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// A client connection and the thread that serves it.
struct Connection {
  Connection(tcp::socket s, std::chrono::milliseconds requestDeadline)
      : socket(std::move(s)), deadline(requestDeadline) {}

  tcp::socket socket;
  Deadline deadline;
  // Orders the serving thread's use of the socket between requests against
  // the listener thread's taking the connection away, and the final close
  // against a shutdown from the server's destructor.
  std::mutex mutex;
  std::condition_variable woken;
  bool idle = false;       // waiting for the next request, with no byte of it here
  bool keptAlive = false;  // has answered a request: a browser reuses it, and retries on it
  bool wakeUp = false;     // the idle wait is over
  bool evicted = false;    // taken away; the thread is to end
  bool closed = false;
  std::thread thread;
  std::atomic<bool> done{false};
};

// The idle wait: the listener's event loop watches the socket, so that it
// can take the connection away without racing the serving thread's reads.
bool waitIdle(const std::shared_ptr<Connection>& connection) {
  std::unique_lock lock(connection->mutex);
  if (connection->evicted) return false;
  connection->idle = true;
  connection->wakeUp = false;
  connection->socket.async_wait(tcp::socket::wait_read, [connection](const error_code&) {
    std::lock_guard lock(connection->mutex);
    connection->wakeUp = true;
    connection->woken.notify_one();
  });
  connection->woken.wait(lock, [&] { return connection->wakeUp; });
  connection->idle = false;
  // A request is under way now; the next idle wait follows its reply.
  connection->keptAlive = true;
  return !connection->evicted;
}

// Takes an idle connection away: closing the socket ends the idle wait.
// Not one whose next request has started to arrive, and with `keptAliveOnly`
// not one that has yet to send its first. Runs on the listener thread.
bool evictIfIdle(Connection& connection, bool keptAliveOnly) {
  std::lock_guard lock(connection.mutex);
  if (!connection.idle || connection.evicted || connection.wakeUp) return false;
  if (keptAliveOnly && !connection.keptAlive) return false;
  error_code error;
  if (connection.socket.available(error) > 0 || error) return false;
  connection.evicted = true;
  connection.socket.shutdown(tcp::socket::shutdown_both, error);
  connection.socket.close(error);
  return true;
}

// Takes away a connection that has stalled past its deadline in mid-request
// or mid-reply. Its thread may still be blocked on the socket, so this only
// shuts the socket, which ends the wait, and the thread closes it. Runs on
// the listener thread.
bool evictIfOverdue(Connection& connection) {
  std::lock_guard lock(connection.mutex);
  if (connection.evicted || connection.closed || !connection.deadline.passed()) return false;
  connection.evicted = true;
  error_code ignored;
  connection.socket.shutdown(tcp::socket::shutdown_both, ignored);
  return true;
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Router& r, ServerOptions o) : router(r), options(o) {}

  void accept(tcp::acceptor& acceptor, asio::steady_timer& retry,
              std::chrono::milliseconds pause = {});
  // Any accept error but those that pass may have left the listening
  // socket unusable: Wine, for one, answers a client that reset its
  // connection before the accept completed with ERROR_UNEXP_NET_ERR and
  // refuses every connection after it. So the socket is opened anew on
  // its address; false, with `failure` set and serving stopped, when that
  // fails too.
  bool listenAnew(tcp::acceptor& acceptor, const error_code& error);
  void startConnection(tcp::socket socket);
  void runConnection(const std::shared_ptr<Connection>& connection);
  // Makes room for one more connection by closing the oldest idle one.
  // Holds `mutex`.
  bool makeRoom();
  // Reads the request line for options.refusedRequest, then answers 503
  // and closes; all on the listener thread.
  void refuse(tcp::socket socket);
  void sendRefusal(tcp::socket socket);
  // Shuts the sending side, reads and discards what the client still sends
  // for a short while, then closes: closing with unread bytes would make
  // the system reset the connection, and the client could lose the reply.
  void linger(tcp::socket socket);
  struct Lingering;
  // Joins the threads of connections that have ended. Holds `mutex`.
  void reapFinished();
  void closeAll();
  // close()'s part on the listener thread, or on any thread while run()
  // doesn't run: the listeners and their retry timers.
  void closeListeners();
  // close()'s part for one connection; `loopRuns` when the listener's loop
  // is there to end an idle wait. Holds `mutex`.
  void dropConnection(Connection& connection, bool loopRuns);

  const Router& router;
  const ServerOptions options;
  asio::io_context context;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::unique_ptr<asio::steady_timer>> retryTimers;
  std::mutex mutex;
  std::list<std::shared_ptr<Connection>> connections;  // oldest first
  int lingering = 0;                                   // on the listener thread only
  int awaitingLines = 0;                               // on the listener thread only
  std::optional<std::string> failure;                  // why serving stopped
  // What close() has done, under `mutex`.
  bool closing = false;          // called: no connection may start any more
  bool running = false;          // run() is in the context's loop
  bool listenersClosed = false;  // closeListeners is done
  std::condition_variable listenersGone;
};

void HttpServer::Impl::accept(tcp::acceptor& acceptor, asio::steady_timer& retry,
                              std::chrono::milliseconds pause) {
  acceptor.async_accept(
      [this, &acceptor, &retry, pause](const error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (error) {
          if (!isPassingAcceptError(error) && !listenAnew(acceptor, error)) return;
          // Out of descriptors or memory, or a client that gave up: these pass
          // as connections end, so wait a growing while and try again.
          auto next = std::min(std::max(pause * 2, kFirstAcceptPause), kLongestAcceptPause);
          logLine("http: Accept error: " + errorText(error) + "; retrying in " +
                  std::to_string(next.count()) + "ms");
          retry.expires_after(next);
          retry.async_wait([this, &acceptor, &retry, next](const error_code& waitError) {
            if (!waitError) accept(acceptor, retry, next);
          });
          return;
        }
        startConnection(std::move(socket));
        accept(acceptor, retry);
      });
}

bool HttpServer::Impl::listenAnew(tcp::acceptor& acceptor, const error_code& error) {
  error_code endpointError;
  const tcp::endpoint endpoint = acceptor.local_endpoint(endpointError);
  std::string text = "accept tcp " + formatEndpoint(endpoint) + ": " + errorText(error);
  if (!endpointError) {
    error_code ignored;
    acceptor.close(ignored);
    try {
      acceptor = std::move(*openListener(context, endpoint));
      return true;
    } catch (const ListenError& listenError) {
      text += "; " + std::string(listenError.what());
    }
  }
  failure = std::move(text);
  context.stop();
  return false;
}

void HttpServer::Impl::startConnection(tcp::socket socket) {
  platform::keepFromChildren(socket.native_handle());
  auto connection = std::make_shared<Connection>(std::move(socket), options.requestDeadline);
  std::lock_guard lock(mutex);
  reapFinished();
  if (closing) {
    // Accepted before the listeners closed: dropped as the others were.
    // It has no thread, so dropping it closes it.
    dropConnection(*connection, running);
    return;
  }
  if (!makeRoom()) {
    refuse(std::move(connection->socket));
    return;
  }
  try {
    connection->thread = std::thread([this, connection] {
      runConnection(connection);
      connection->done = true;
      // Joined at once, so that an ended thread is never left unaccounted.
      asio::post(context, [this] {
        std::lock_guard lock(mutex);
        reapFinished();
      });
    });
  } catch (const std::system_error& error) {
    logLine(std::string("http: cannot start a connection thread: ") + error.what());
    return;  // dropping the connection closes it
  }
  connections.push_back(std::move(connection));
}

void HttpServer::Impl::runConnection(const std::shared_ptr<Connection>& connection) {
  error_code error;
  auto peer = connection->socket.remote_endpoint(error);
  const std::string remote = error ? std::string("unknown client") : formatEndpoint(peer);
  ConnectionEnd end = ConnectionEnd::close;
  try {
    end = serveConnection(
        router, connection->socket, remote, [&] { return waitIdle(connection); },
        connection->deadline, options.software);
  } catch (...) {
    logLine(faultText(remote, std::current_exception()));
  }
  std::lock_guard lock(connection->mutex);
  if (end == ConnectionEnd::linger && !connection->evicted && !connection->closed) {
    asio::post(context, [this, socket = std::move(connection->socket)]() mutable {
      linger(std::move(socket));
    });
  } else {
    connection->socket.shutdown(tcp::socket::shutdown_send, error);
    connection->socket.close(error);
  }
  connection->closed = true;
}

bool HttpServer::Impl::makeRoom() {
  std::size_t live = 0;
  for (auto& connection : connections) {
    std::lock_guard lock(connection->mutex);
    if (!connection->evicted) ++live;
  }
  if (live < kMaxConnections) return true;
  // A stalled client goes first: its own thread would close it soon anyway.
  for (auto& connection : connections)
    if (evictIfOverdue(*connection)) return true;
  // A browser sends a request again when a connection it reused closes
  // without a word, but not on a connection it has just opened; so a kept
  // connection goes first, and one that has sent nothing yet only after.
  for (bool keptAliveOnly : {true, false})
    for (auto& connection : connections)
      if (evictIfIdle(*connection, keptAliveOnly)) return true;
  return false;
}

void HttpServer::Impl::refuse(tcp::socket socket) {
  // Only so many lines are awaited at once; past that, a newcomer gets its
  // 503 at once, as a flood of silent connections would hold descriptors.
  if (!options.refusedRequest || awaitingLines >= static_cast<int>(kMaxConnections))
    return sendRefusal(std::move(socket));
  ++awaitingLines;
  readRefusedLine(context, std::move(socket), kRefusedLineTime, kMaxRefusedLine,
                  [this](tcp::socket socket, std::string line) {
                    --awaitingLines;
                    if (auto request = requestFromLine(line)) options.refusedRequest(*request);
                    sendRefusal(std::move(socket));
                  });
}

void HttpServer::Impl::sendRefusal(tcp::socket socket) {
  auto held = std::make_shared<tcp::socket>(std::move(socket));
  auto reply = std::make_shared<std::string>(closingErrorReply(503, options.software));
  asio::async_write(*held, asio::buffer(*reply),
                    [this, held, reply](const error_code&, size_t) { linger(std::move(*held)); });
}

// A connection closing after an error reply: what the client still sends
// is read and dropped until it closes or the time runs out.
struct HttpServer::Impl::Lingering : std::enable_shared_from_this<Lingering> {
  Lingering(tcp::socket s, Impl& i) : socket(std::move(s)), timer(i.context), impl(i) {}

  void start() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    timer.expires_after(kLingerTime);
    timer.async_wait([self = shared_from_this()](const error_code&) {
      error_code ignored;
      self->socket.close(ignored);
    });
    discard();
  }

  void discard() {
    socket.async_read_some(asio::buffer(scratch),
                           [self = shared_from_this()](const error_code& error, size_t) {
                             if (!error) return self->discard();
                             // The client closed, or the time ran out.
                             self->timer.cancel();
                             error_code ignored;
                             self->socket.close(ignored);
                             --self->impl.lingering;
                           });
  }

  tcp::socket socket;
  asio::steady_timer timer;
  Impl& impl;
  std::array<char, 4096> scratch;
};

void HttpServer::Impl::linger(tcp::socket socket) {
  // Only so many at once; past that, a flood of bad requests would hold
  // descriptors for nothing.
  if (lingering >= static_cast<int>(kMaxConnections)) {
    error_code ignored;
    socket.close(ignored);
    return;
  }
  ++lingering;
  std::make_shared<Lingering>(std::move(socket), *this)->start();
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
    connection->evicted = true;
    connection->wakeUp = true;
    connection->woken.notify_one();
    error_code ignored;
    if (!connection->closed) connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
  }
  for (auto& connection : all) connection->thread.join();
}

void HttpServer::Impl::closeListeners() {
  for (auto& acceptor : acceptors) {
    error_code ignored;
    acceptor->close(ignored);
  }
  for (auto& timer : retryTimers) timer->cancel();
  std::lock_guard lock(mutex);
  listenersClosed = true;
  listenersGone.notify_all();
}

void HttpServer::Impl::dropConnection(Connection& connection, bool loopRuns) {
  std::lock_guard lock(connection.mutex);
  connection.evicted = true;
  if (!loopRuns) {
    // Nobody watches the idle wait's socket: it ends here, and nothing
    // else touches the socket while the thread closes it.
    connection.wakeUp = true;
    connection.woken.notify_one();
  }
  if (connection.closed) return;
  error_code ignored;
  // A reset, not a FIN that the connection would linger after: the client
  // learns at once that nobody will answer, and the port keeps no connection
  // that could stand in the way of the next program listening on it
  // (SO_EXCLUSIVEADDRUSE).
  platform::resetOnClose(connection.socket.native_handle());
  if (connection.thread.get_id() == std::this_thread::get_id()) {
    // The caller's own: its thread is here, in a handler, and uses the socket
    // no more before it returns.
    connection.socket.close(ignored);
  } else {
    // Its thread may be blocked on the socket, or in the idle wait that the
    // listener's loop watches for it: shutting it ends both, and the thread
    // closes it, or as soon as its handler returns.
    connection.socket.shutdown(tcp::socket::shutdown_both, ignored);
  }
}

HttpServer::HttpServer(const Router& router, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, options)) {}

HttpServer::~HttpServer() {
  for (auto& acceptor : impl_->acceptors) {
    error_code ignored;
    acceptor->close(ignored);
  }
  impl_->closeAll();
}

void HttpServer::listen(unsigned short port) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closing) return;
  }
  auto v4 = openListener(impl_->context, tcp::endpoint(asio::ip::address_v4::loopback(), port));
  port = v4->local_endpoint().port();
  std::unique_ptr<tcp::acceptor> v6;
  try {
    v6 = openListener(impl_->context, tcp::endpoint(asio::ip::address_v6::loopback(), port));
  } catch (const ListenError& error) {
    // The IPv4 half is let go with the exception: a start that finds the
    // port taken asks whoever holds it, and must not find itself.
    if (!error.addressUnavailable()) throw;
  }
  std::lock_guard lock(impl_->mutex);
  // Closed while the sockets were opened: they go with this scope.
  if (impl_->closing) return;
  impl_->acceptors.push_back(std::move(v4));
  if (v6) impl_->acceptors.push_back(std::move(v6));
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
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closing) return;
    impl_->running = true;
  }
  impl_->context.run();
  bool closeHere = false;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    // A close() that asked the loop after it had stopped waits for this.
    closeHere = impl_->closing && !impl_->listenersClosed;
  }
  if (closeHere) impl_->closeListeners();
  if (impl_->failure) throw std::runtime_error(*impl_->failure);
}

void HttpServer::stop() {
  impl_->context.stop();
}

void HttpServer::close() {
  Impl& server = *impl_;
  std::unique_lock lock(server.mutex);
  const bool firstClose = !server.closing;
  server.closing = true;
  if (firstClose) {
    for (auto& connection : server.connections) server.dropConnection(*connection, server.running);
  }
  if (server.running && !server.context.get_executor().running_in_this_thread()) {
    // The acceptors belong to the listener's loop, which may be inside one
    // of their handlers; run() closes them itself if the loop has stopped.
    if (firstClose) asio::post(server.context, [&server] { server.closeListeners(); });
    server.listenersGone.wait(lock, [&] { return server.listenersClosed; });
    return;
  }
  lock.unlock();
  server.closeListeners();
}

}  // namespace posebridge
