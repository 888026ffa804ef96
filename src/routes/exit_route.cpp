#include "routes/exit_route.h"

#include <chrono>
#include <thread>

#include "base/log.h"
#include "platform/console.h"

namespace posebridge {

void exitHandler(ResponseWriter& writer, const Request& request) {
  if (request.method == "POST") {
    consoleLine("Exit command received");
    redirect(writer, request, "/exit.html", 303);
    // The delay lets the page fetch the exit page and its style sheet. The
    // thread's only job is to end the process, so nobody joins it.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      platform::exitProcess(0);
    }).detach();
    return;
  }
  if (request.method == "OPTIONS") {
    writer.setHeader("Access-Control-Allow-Origin", "*");
    writer.setHeader("Access-Control-Allow-Methods", "POST, OPTIONS");
    writer.setHeader("Access-Control-Allow-Headers", "Content-Type");
    writer.setStatus(200);
    return;
  }
  replyError(writer, 405, "Invalid request method");
}

}  // namespace posebridge
