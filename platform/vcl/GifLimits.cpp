#include "platform/vcl/GifLimits.h"

#include <algorithm>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

int64_t IEGIFMostPixels(int64_t Bytes) {
  const int64_t codes = std::max<int64_t>(Bytes, 0) * 8 / 3;
  constexpr int64_t kTable = 4096;
  if (codes <= kTable) return codes * (codes + 1) / 2;
  return kTable * (kTable + 1) / 2 + (codes - kTable) * kTable;
}

bool IEGIFFrameAllowed(int64_t Pixels, const std::function<int64_t()>& OwnDataBytes) {
  if (Pixels <= 0) return true;
  if (Pixels > PictureMemoryLimit() / IEGIFBytesPerPixel) return false;
  return Pixels <= IEGIFTrustedPixels || Pixels <= IEGIFMostPixels(OwnDataBytes());
}

bool IEGIFFrameAllowed(int64_t Pixels, TStream* Stream) {
  return IEGIFFrameAllowed(Pixels, [Stream] { return IEGIFDataBytes(Stream); });
}

int64_t IEGIFDataBytes(TStream* Stream) {
  const int64_t start = Stream->Position(), size = Stream->Size();
  int64_t at = start;
  uint8_t b = 0;
  if (Stream->Read(&b, 1) == 1) {
    ++at;
    // Each sub-block: its length byte, then that many bytes; 0 ends them.
    while (at < size) {
      Stream->SetPosition(at);
      if (Stream->Read(&b, 1) != 1) break;
      at = std::min(size, at + 1 + b);
      if (b == 0) break;
    }
  }
  Stream->SetPosition(start);
  return at - start;
}
