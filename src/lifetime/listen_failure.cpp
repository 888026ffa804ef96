#include "lifetime/listen_failure.h"

#include "platform/port_advice.h"

namespace posebridge {

std::string listenFailureMessage(ListenFailure failure, unsigned short port,
                                 std::string_view listenerText) {
  std::string advice;
  switch (failure) {
    case ListenFailure::addressInUse:
      advice = "Port " + std::to_string(port) +
               " is in use by another program. Close it, then start Posebridge again.";
      break;
    case ListenFailure::accessDenied:
      advice = platform::deniedPortAdvice(port);
      break;
    case ListenFailure::addressUnavailable:
    case ListenFailure::other:
      return std::string(listenerText);
  }
  return advice + " " + std::string(listenerText);
}

}  // namespace posebridge
