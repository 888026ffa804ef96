// The fatal message of a listener that cannot listen, from the Winsock
// codes that Windows gives: a port in use, and a port inside a range that
// the system reserves (access denied), which must say how to see the ranges.

#include "lifetime/listen_failure.h"

#include <winsock2.h>

#include <boost/system/error_code.hpp>
#include <string>

#include "expect.h"
#include "server/listen_socket.h"

namespace {

using check::expect;

std::string messageFor(int code) {
  using namespace posebridge;
  boost::system::error_code error(code, boost::system::system_category());
  return listenFailureMessage(server_detail::classifyListenError(error), 8000,
                              "listen tcp 127.0.0.1:8000: bind: the system's text");
}

}  // namespace

int wmain() {
  const std::string inUse = messageFor(WSAEADDRINUSE);
  expect(inUse ==
             "Port 8000 is in use by another program. Close it, then start Posebridge again. "
             "listen tcp 127.0.0.1:8000: bind: the system's text",
         "in use: " + inUse);
  const std::string reserved = messageFor(WSAEACCES);
  expect(reserved.starts_with("Windows reserves port 8000 "), "reserved: " + reserved);
  expect(reserved.find("netsh interface ipv4 show excludedportrange protocol=tcp") !=
             std::string::npos,
         "reserved, the command: " + reserved);
  expect(reserved.ends_with(" listen tcp 127.0.0.1:8000: bind: the system's text"),
         "reserved, the system's text: " + reserved);
  const std::string other = messageFor(WSAENOBUFS);
  expect(other == "listen tcp 127.0.0.1:8000: bind: the system's text", "other: " + other);
  return check::verdict();
}
