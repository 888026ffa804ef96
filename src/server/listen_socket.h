#pragma once

// The listening sockets: opening one, and the address option that differs
// between systems. Only the server's sources include this, since it pulls
// in Asio.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "server/http_server.h"

namespace posebridge::server_detail {

// POSIX: SO_REUSEADDR, so that a program started right after the last one
// ended can listen while old connections linger in TIME_WAIT. Windows:
// SO_EXCLUSIVEADDRUSE, so that no other program can bind the same port.
void setAddressOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error);

// What a failed socket, bind or listen step means to the player. Asio maps
// the Windows codes (WSAEADDRINUSE, WSAEACCES) to the same conditions.
ListenFailure classifyListenError(const boost::system::error_code& error);

// A socket that listens on `endpoint`, kept from child processes. Throws
// ListenError naming the step that failed.
std::unique_ptr<boost::asio::ip::tcp::acceptor> openListener(
    boost::asio::io_context& context, const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace posebridge::server_detail
