#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/router.h"

namespace posebridge {

// Why listening failed, as far as the player can act on it.
enum class ListenFailure {
  addressInUse,        // another socket holds the port
  accessDenied,        // the system refuses the port (on Windows, a reserved range)
  addressUnavailable,  // the machine lacks the address or its family (no IPv6, say)
  other,
};

// Listening failed. The text names the step, network, address and reason,
// e.g. "listen tcp 127.0.0.1:8000: bind: Address already in use".
class ListenError : public std::runtime_error {
 public:
  ListenError(const std::string& text, ListenFailure failure)
      : std::runtime_error(text), failure_(failure) {}
  ListenFailure failure() const { return failure_; }
  bool addressUnavailable() const { return failure_ == ListenFailure::addressUnavailable; }

 private:
  ListenFailure failure_;
};

// The most client connections served at once. A browser opens six per host,
// so several tabs fit many times over; the load test's 200 connections,
// which reconnect only where a browser would, fit without any being taken
// away.
inline constexpr std::size_t kMaxConnections = 256;

// How long a connection may take to send one request, from its first byte
// to the end of its body, and to take one reply. Past it the connection is
// closed and its slot freed, so that clients that stall, by fault or on
// purpose, cannot hold every slot until the keep-alive watchdog ends the
// program: a full set of them is gone 10 s after it came, well within the
// watchdog's 30 s, and the page's next ping then gets through. Every client
// is local, and the page's requests and its largest file take milliseconds
// even on a busy machine, so 10 s leaves a wide margin where nginx's 60 s
// (client_header_timeout, client_body_timeout, send_timeout) would be far
// too long.
inline constexpr std::chrono::seconds kRequestDeadline{10};

// How long a connection refused at kMaxConnections may take to send its
// request line, and how much of it is read. A ping's line comes at once;
// the wait is short so that a flood cannot make the refusals pile up.
inline constexpr std::chrono::milliseconds kRefusedLineTime{1500};
inline constexpr std::size_t kMaxRefusedLine = 1024;

struct ServerOptions {
  // The Server header of every reply, its own error replies included; none
  // when empty.
  std::string software;
  std::chrono::milliseconds requestDeadline = kRequestDeadline;
  // Called on the listener thread with the method and target of a request
  // that came on a connection refused at kMaxConnections (no headers, no
  // body), before the 503 goes out. A request that only needs to arrive,
  // such as a keep-alive ping, still counts when the server is full.
  std::function<void(const Request&)> refusedRequest;
};

// The HTTP server: listens on the loopback addresses, and serves each client
// connection on a thread of its own, its requests one after another, for as
// long as the client keeps the connection. A handler's exception ends only
// that connection, with a log line.
//
// At kMaxConnections, a new connection first takes the place of one past its
// request deadline, then of the oldest idle one (one waiting between
// requests, never one in mid-request), as browsers reconnect without a
// word; when there is none, its request line is read (kRefusedLineTime,
// kMaxRefusedLine) and handed to ServerOptions::refusedRequest, and it gets
// 503 and is closed. Every reply names the server (ServerOptions::software).
class HttpServer {
 public:
  explicit HttpServer(const Router& router, ServerOptions options = {});
  // Closes every connection and waits for their threads. Only after run()
  // has returned, or if it never ran.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1:port and [::1]:port (the IPv6 one is left out when
  // the machine has no IPv6). Port 0 picks a free port. Throws ListenError,
  // and then holds no port.
  void listen(unsigned short port);
  // The port listened on.
  unsigned short port() const;
  // Accepts connections until stop(). Call it on the listener thread.
  // Throws std::runtime_error naming the listener and the reason when
  // accepting fails for good; errors that pass (out of descriptors or
  // memory, an aborted connection) are retried after a growing pause.
  void run();
  // Makes run() return; safe from any thread.
  void stop();
  // Stops serving for good, from any thread, a handler's own included: closes
  // the listeners, so that the port is free when this returns, and drops
  // every client connection with a reset, the caller's own at once and the
  // others as soon as their threads are done with them (a connection whose
  // handler still runs sees its end of the stream now). A reply that has
  // gone out and a refusal under way end by themselves within their short
  // times. run() returns once all of that has ended. Waits for no thread
  // but the listener's, which it asks to close the listeners.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace posebridge
