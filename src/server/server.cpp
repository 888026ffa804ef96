#include "server/server.h"

#include <exception>
#include <thread>

#include "lifetime/log.h"
#include "server/access.h"
#include "server/http_server.h"

namespace posebridge {

void StartServer() {
  // The listener lives as long as the process, which ends without waiting
  // for it, so the thread is detached and the server never destroyed.
  std::thread([] {
    auto* server = new HttpServer(processRouter());
    try {
      server->listen(kServerPort);
    } catch (const std::exception& error) {
      fatal(error.what());
    }
    server->run();
    fatal("http: the server stopped serving");
  }).detach();
}

}  // namespace posebridge
