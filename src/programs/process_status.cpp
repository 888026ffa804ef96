#include "programs/process_status.h"

#include "platform/process.h"
#include "programs/process_match.h"

namespace posebridge {

void checkRunningProcesses(ResponseWriter& writer, const Request&) {
  platform::CapturedRun list = platform::listProcesses();
  if (list.error) {
    replyError(writer, 500, "Failed to get process list");
    return;
  }
  auto flag = [](bool running) { return running ? "true" : "false"; };
  std::string body = "{\"trackIRRunning\": ";
  body.append(flag(lineStartsWithImage(list.output, kTrackIRImage)));
  body.append(", \"openTrackRunning\": ");
  body.append(flag(lineStartsWithImage(list.output, kOpentrackImage)));
  body.append("}");
  writer.write(body);
}

}  // namespace posebridge
