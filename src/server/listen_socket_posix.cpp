#include "server/listen_socket.h"

namespace posebridge::server_detail {

void setAddressOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& error) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
}

}  // namespace posebridge::server_detail
