#include "npclient_os.h"

std::uint64_t* mapStampFile(const char*, std::size_t) {
  return nullptr;
}
