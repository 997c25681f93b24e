#pragma once
// Makes saves fail half-way without privileges: while a TFileSizeLimit
// lives, the process may write at most Bytes into any one file (a write past
// that fails with EFBIG instead of raising SIGXFSZ).
#include <sys/resource.h>

#include <csignal>

namespace vtest {

struct TFileSizeLimit {
  rlimit Old{};
  void (*OldHandler)(int);
  explicit TFileSizeLimit(rlim_t Bytes) {
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit r = Old;
    r.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
};

}  // namespace vtest
