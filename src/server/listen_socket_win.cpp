#include <windows.h>

#include "server/listen_socket.h"

namespace posebridge::server_detail {

void setAddressOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error) {
  using ExclusiveAddressUse =
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(ExclusiveAddressUse(true), error);
}

}  // namespace posebridge::server_detail
