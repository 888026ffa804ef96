#include <fcntl.h>

#include "server/listen_socket.h"

namespace posebridge::server_detail {

void setAddressOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
}

void keepFromChildren(boost::asio::ip::tcp::socket::native_handle_type handle) {
  int flags = ::fcntl(handle, F_GETFD);
  if (flags >= 0) ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace posebridge::server_detail
