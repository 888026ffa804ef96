#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>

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

long writtenTrackIRId() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&writtenTrackIRId), &info) == 0 || info.dli_fname == nullptr)
    return 0;
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  std::ifstream file(path + "TrackIR5.pid");
  long id = 0;
  return file >> id ? id : 0;
}

bool trackIRProcessRuns(long id) {
  // The kernel's name of the process: a pid used again by another program
  // is not TrackIR5.exe.
  std::ifstream comm("/proc/" + std::to_string(id) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "TrackIR5.exe";
}
