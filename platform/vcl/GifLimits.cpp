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

TIEGIFCanvas IEGIFGrowCanvas(const TIEGIFCanvas& Canvas, int32_t ScreenWidth, int32_t ScreenHeight, int32_t Left,
                             int32_t Top, int32_t Width, int32_t Height, int64_t FileBytes) {
  const int64_t most = std::min(IEGIFMostPixels(FileBytes), IEGIFTrustedPixels);
  auto fits = [most](const TIEGIFCanvas& C) { return int64_t(C.Width) * C.Height <= most; };
  const int32_t cw = Canvas.Width, ch = Canvas.Height;
  TIEGIFCanvas out{std::max(cw, ScreenWidth), std::max(ch, ScreenHeight), true};
  if (fits(out)) return out;
  // Sides in 64 bits: a frame's place and size are 16-bit each.
  out.Width = int32_t(std::max<int64_t>(cw, std::min<int64_t>(ScreenWidth, int64_t(Left) + Width)));
  out.Height = int32_t(std::max<int64_t>(ch, std::min<int64_t>(ScreenHeight, int64_t(Top) + Height)));
  out.WholeScreen = false;
  if (fits(out)) return out;
  out.Width = cw > 0 ? cw : Width;
  out.Height = ch > 0 ? ch : Height;
  return out;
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
