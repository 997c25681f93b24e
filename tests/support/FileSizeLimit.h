#pragma once
// Makes saves fail half-way without privileges: while a TFileSizeLimit
// lives, the process may write at most Bytes into any one file. A write past
// that fails with EFBIG only when SIGXFSZ is ignored, as the libraries'
// start-up functions and the program arrange (IgnoreFileSizeSignal); the
// helper leaves the signal alone, so that a test sees what a caller sees.
#include <sys/resource.h>

namespace vtest {

struct TFileSizeLimit {
  rlimit Old{};
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit r = Old;
    r.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Old); }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
};

}  // namespace vtest
