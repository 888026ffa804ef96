#pragma once

// POSIX only: a limit on what this process may write.

#include <sys/resource.h>

#include <csignal>

namespace posebridge::test_support {

// Caps the size of files this process may write, for as long as it lives.
// Writing past the cap fails with EFBIG, which works as root too, where
// permission bits don't stop writes.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

}  // namespace posebridge::test_support
