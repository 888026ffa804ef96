#include "lifetime/start_server.h"

#include <exception>
#include <future>
#include <thread>

#include "base/log.h"
#include "server/access.h"
#include "server/http_server.h"

namespace posebridge {
namespace {

// Kept for the life of the process: the main thread may still wait on it
// while another thread ends the process.
std::promise<void>& listening() {
  static auto* promise = new std::promise<void>;
  return *promise;
}

}  // namespace

void StartServer() {
  // The listener lives as long as the process, which ends without waiting
  // for it, so the thread is detached and the server never destroyed.
  std::thread([] {
    try {
      auto* server = new HttpServer(processRouter());
      server->listen(kServerPort);
      listening().set_value();
      server->run();
    } catch (const std::exception& error) {
      fatal(error.what());
    }
    fatal("http: the server stopped serving");
  }).detach();
}

void waitUntilListening() {
  static auto* up = new std::shared_future<void>(listening().get_future().share());
  up->wait();
}

}  // namespace posebridge
