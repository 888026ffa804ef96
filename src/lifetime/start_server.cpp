#include "lifetime/start_server.h"

#include <exception>
#include <future>
#include <string>
#include <thread>

#include "base/log.h"
#include "lifetime/listen_failure.h"
#include "lifetime/probe.h"
#include "lifetime/watchdog.h"
#include "platform/browser.h"
#include "platform/console.h"
#include "server/access.h"
#include "server/http_server.h"

namespace posebridge {
namespace {

enum class Listener { ours, anotherPosebridge };

// Kept for the life of the process: the main thread may still wait on it
// while another thread ends the process.
std::promise<Listener>& listening() {
  static auto* promise = new std::promise<Listener>;
  return *promise;
}

// A taken or refused port may be a Posebridge started before, by a second
// double-click: it is asked before the player is told to close anything.
// Nothing else gets the browser: a server that is not this program would
// get whatever the page sends.
bool heldByPosebridge(const ListenError& error) {
  if (error.failure() != ListenFailure::addressInUse &&
      error.failure() != ListenFailure::accessDenied)
    return false;
  return probeLoopbackPort(kServerPort) == PortHolder::posebridge;
}

}  // namespace

void StartServer() {
  // The listener lives as long as the process, which ends without waiting
  // for it, so the thread is detached and the server never destroyed.
  std::thread([] {
    try {
      ServerOptions options;
      options.software = std::string(kServerSoftware);
      options.refusedRequest = countRefusedPing;
      auto* server = new HttpServer(processRouter(), options);
      // Before it listens, so that no fatal ending from here on leaves it
      // serving.
      setBeforeFatalWait([server] { server->close(); });
      try {
        server->listen(kServerPort);
      } catch (const ListenError& error) {
        if (heldByPosebridge(error)) return listening().set_value(Listener::anotherPosebridge);
        fatal(listenFailureMessage(error.failure(), kServerPort, error.what()));
      }
      listening().set_value(Listener::ours);
      server->run();
    } catch (const std::exception& error) {
      fatal(error.what());
    }
    fatal("http: the server stopped serving");
  }).detach();
}

void waitUntilListening() {
  static auto* up = new std::shared_future<Listener>(listening().get_future().share());
  if (up->get() == Listener::ours) return;
  // The first program goes on as it was; this one only shows the way to it.
  consoleLine(std::string("Posebridge is already running: its console page is ") + kConsolePageUrl);
  openConsolePage();
  platform::exitProcess(0);
}

void openConsolePage() {
  platform::Command command = platform::browserCommand(kConsolePageUrl);
  if (auto error = platform::startDetached(command.program, command.args))
    fatal("Failed to open browser: " + *error);
}

}  // namespace posebridge
