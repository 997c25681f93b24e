// Fuzz target: HTTP responses through the Internet calls' response reader,
// fed in pieces whose sizes the input chooses, the body read alternately to
// the full buffer and as it comes. A body framed by a length that ends
// cleanly holds exactly that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/winapi/WinInetInternal.h"

namespace winapi_http_cpp {

class TPieces : public wininet::TByteSource {
 public:
  TPieces(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  int64_t Receive(char* Buffer, size_t Size, DWORD&) override {
    if (at_ >= size_) return 0;
    // Each piece's first byte says how long it is.
    const size_t want = size_t(data_[at_++]) * 7 + 1;
    const size_t n = std::min({want, Size, size_ - at_});
    std::memcpy(Buffer, data_ + at_, n);
    at_ += n;
    return int64_t(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace winapi_http_cpp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  winapi_http_cpp::TPieces source(data, size);
  wininet::THttpResponse response(source);
  DWORD error = 0;
  if (!response.ReadHead(error)) return 0;
  char buffer[3000];
  int64_t total = 0;
  for (bool fill = false;; fill = !fill) {
    const int64_t k = response.ReadBody(buffer, fill ? sizeof buffer : 300, fill, error);
    if (k < 0) return 0;
    if (k == 0) break;
    total += k;
  }
  if (response.ContentLength() >= 0 && total != response.ContentLength()) std::abort();
  return 0;
}
