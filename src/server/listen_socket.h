#pragma once

// The listening socket's address option, which differs between systems.
// Only the server's sources include this, since it pulls in Asio.

#include <boost/asio/ip/tcp.hpp>

namespace posebridge::server_detail {

// POSIX: SO_REUSEADDR, so that a program started right after the last one
// ended can listen while old connections linger in TIME_WAIT. Windows:
// SO_EXCLUSIVEADDRUSE, so that no other program can bind the same port.
void setAddressOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error);

}  // namespace posebridge::server_detail
