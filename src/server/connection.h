#pragma once

// One client connection's request loop. Only the server's sources include
// this, since it pulls in Asio.

#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "server/router.h"

namespace posebridge::server_detail {

// "127.0.0.1:50000" or "[::1]:50000".
std::string formatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

// Reads, routes and answers requests on `socket` one after another while
// the client keeps the connection. Returns when the client closes, sends a
// request the server cannot read, asks to close, or when a handler throws
// (logged with `remote`); the caller closes the socket.
void serveConnection(const Router& router, boost::asio::ip::tcp::socket& socket,
                     const std::string& remote);

}  // namespace posebridge::server_detail
