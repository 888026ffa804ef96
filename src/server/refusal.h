#pragma once

// What the server still reads of a connection that it refuses at its
// connection cap. Only the server's sources include this, since it pulls in
// Asio.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.h"

namespace posebridge::server_detail {

// Called on the context's thread with the socket back and the request line
// without its line end; the line is empty when none came whole in time.
using RefusedLine = std::function<void(boost::asio::ip::tcp::socket, std::string)>;

// Reads the request line of a refused connection, at most `limit` bytes
// within `time`, without a thread of its own.
void readRefusedLine(boost::asio::io_context& context, boost::asio::ip::tcp::socket socket,
                     std::chrono::milliseconds time, std::size_t limit, RefusedLine done);

// The method and target of a request line ("GET /keep-alive HTTP/1.1");
// empty when it is none.
std::optional<Request> requestFromLine(std::string_view line);

}  // namespace posebridge::server_detail
