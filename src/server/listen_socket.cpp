#include "server/listen_socket.h"

#include <boost/asio/ip/v6_only.hpp>

#include "platform/sockets.h"
#include "server/connection.h"

namespace posebridge::server_detail {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

ListenFailure classifyListenError(const error_code& error) {
  namespace errc = boost::system::errc;
  if (error == errc::address_in_use) return ListenFailure::addressInUse;
  if (error == errc::permission_denied) return ListenFailure::accessDenied;
  if (error == errc::address_family_not_supported || error == errc::address_not_available)
    return ListenFailure::addressUnavailable;
  return ListenFailure::other;
}

std::unique_ptr<tcp::acceptor> openListener(asio::io_context& context,
                                            const tcp::endpoint& endpoint) {
  auto acceptor = std::make_unique<tcp::acceptor>(context);
  error_code error;
  auto fail = [&](const char* step) {
    throw ListenError(
        "listen tcp " + formatEndpoint(endpoint) + ": " + step + ": " + errorText(error),
        classifyListenError(error));
  };
  acceptor->open(endpoint.protocol(), error);
  if (error) fail("socket");
  platform::keepFromChildren(acceptor->native_handle());
  setAddressOptions(*acceptor, error);
  if (error) fail("setsockopt");
  if (endpoint.address().is_v6()) {
    acceptor->set_option(asio::ip::v6_only(true), error);
    if (error) fail("setsockopt");
  }
  acceptor->bind(endpoint, error);
  if (error) fail("bind");
  acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) fail("listen");
  return acceptor;
}

}  // namespace posebridge::server_detail
