#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "npclient_os.h"

std::uint64_t* mapStampFile(const char* path, std::size_t slots) {
  int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  const off_t size = static_cast<off_t>(slots * sizeof(std::uint64_t));
  void* map = MAP_FAILED;
  if (::ftruncate(fd, size) == 0)
    map =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(map);
}
