// Reads arbitrary bytes as an AVI file: the headers, the index (or the scan
// that stands in for it) and a few frames of the first video stream, first in
// order and then out of order. Broken files must fail their call cleanly.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/winapi/Vfw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("avi", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr) == AVIERR_OK) {
    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK) {
      AVISTREAMINFOA info{};
      AVIStreamInfo(stream, &info, sizeof info);
      if (PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr)) {
        const int64_t count = info.dwLength;
        for (int64_t i : {int64_t(0), int64_t(1), int64_t(2), count - 1, int64_t(1), count, int64_t(-1)}) {
          const int64_t at = int64_t(info.dwStart) + i;
          if (at < INT32_MIN || at > INT32_MAX) continue;
          if (AVIStreamGetFrame(frames, LONG(at)) == nullptr) (void)AVIStreamGetFrameError(frames);
          else (void)AVIStreamGetFrameSize(frames);
        }
        AVIStreamGetFrameClose(frames);
      }
      AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
  }
  close(fd);
  return 0;
}
