#pragma once

#include <ctime>

namespace posebridge::platform {

// `time` broken down in the local time zone, safely from any thread (the C
// library's localtime shares one buffer between all callers).
std::tm localTime(std::time_t time);

}  // namespace posebridge::platform
