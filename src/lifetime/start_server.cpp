#include "lifetime/start_server.h"

#include <exception>
#include <thread>

#include "base/log.h"
#include "server/access.h"
#include "server/http_server.h"

namespace posebridge {

void StartServer() {
  // The listener lives as long as the process, which ends without waiting
  // for it, so the thread is detached and the server never destroyed.
  std::thread([] {
    try {
      auto* server = new HttpServer(processRouter());
      server->listen(kServerPort);
      server->run();
    } catch (const std::exception& error) {
      fatal(error.what());
    }
    fatal("http: the server stopped serving");
  }).detach();
}

}  // namespace posebridge
