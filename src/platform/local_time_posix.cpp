#include "platform/local_time.h"

namespace posebridge::platform {

std::tm localTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

}  // namespace posebridge::platform
