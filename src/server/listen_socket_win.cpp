#include <windows.h>

#include "server/listen_socket.h"

namespace posebridge::server_detail {

void setAddressOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error) {
  using ExclusiveAddressUse =
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(ExclusiveAddressUse(true), error);
}

void keepFromChildren(boost::asio::ip::tcp::socket::native_handle_type handle) {
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(handle)), HANDLE_FLAG_INHERIT,
                       0);
}

}  // namespace posebridge::server_detail
