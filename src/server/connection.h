#pragma once

// One client connection's request loop. Only the server's sources include
// this, since it pulls in Asio.

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "server/deadline.h"
#include "server/router.h"

namespace posebridge::server_detail {

// What one connection may hold of a request, whatever the client sends.
// The read buffer holds the request line and headers, each chunk-size and
// trailer line and any pipelined bytes; the parser limits only the first of
// these, so the buffer's own bound is what stops an endless chunk line.
inline constexpr std::size_t kMaxRequestHead = 64 * 1024;
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

// Whether an accept error passes with time (out of descriptors, buffers or
// memory; a client that gave up before it was accepted), so that accepting
// should go on after a pause.
bool isPassingAcceptError(const boost::system::error_code& error);

// The log text for a fault that ended a request of `remote`: the fault,
// and below it the stack of the thread where a RunTimeFault was raised.
std::string faultText(const std::string& remote, std::exception_ptr fault);

// The system's text for a socket error, as the platform words it.
std::string errorText(const boost::system::error_code& error);

// "127.0.0.1:50000" or "[::1]:50000".
std::string formatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

// A whole reply for the server's own errors: the status, its text as the
// body, the Server header when `software` isn't empty, and Connection: close.
std::string closingErrorReply(int status, std::string_view software);

// Waits until the client sends the first byte of its next request. Gives
// false when the connection was taken away meanwhile, to make room for
// another.
using IdleWait = std::function<bool()>;

enum class ConnectionEnd {
  close,   // close at once
  linger,  // an error reply went out while request bytes may still arrive
};

// Reads, routes and answers requests on `socket` one after another while
// the client keeps the connection. Returns when the client closes, sends a
// request the server cannot read, asks to close, misses `deadline` while
// sending a request or taking a reply, when `waitIdle` gives false, or when
// a handler throws (logged with `remote`); the caller closes the socket.
// Every reply names `software` in its Server header, unless that is empty.
ConnectionEnd serveConnection(const Router& router, boost::asio::ip::tcp::socket& socket,
                              const std::string& remote, const IdleWait& waitIdle,
                              Deadline& deadline, std::string_view software);

}  // namespace posebridge::server_detail
