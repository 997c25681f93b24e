#include "platform/vcl/GifLimits.h"

#include <algorithm>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

std::function<void(TGraphic* Graphic)> IEGIFShowStill;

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

bool IEGIFFramesAllowed(int64_t TotalPixels, int64_t FileBytes) {
  const int64_t most = std::max(IEGIFTrustedTotalPixels, 4096 * std::max<int64_t>(FileBytes, 0));
  return TotalPixels <= std::min(most, PictureMemoryLimit());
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

namespace giflimits_cpp {

// The rows from the frame's top down to the lowest one the data reached.
int32_t RowsReached(int64_t Pixels, int32_t Width, int32_t Height, bool Interlaced) {
  if (Pixels <= 0 || Width <= 0 || Height <= 0) return 0;
  const int64_t rows = std::min<int64_t>((Pixels + Width - 1) / Width, Height);
  if (!Interlaced) return int32_t(rows);
  // The lowest row of the passes begun: a pass ends at its last row below
  // Height, the pass the data ended in at its last row reached.
  static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int64_t left = rows;
  int32_t lowest = -1;
  for (int32_t p = 0; p < 4 && left > 0; p++) {
    if (kStart[p] >= Height) continue;
    const int64_t count = (Height - 1 - kStart[p]) / kStep[p] + 1;
    const int64_t taken = std::min(left, count);
    lowest = std::max<int32_t>(lowest, int32_t(kStart[p] + (taken - 1) * kStep[p]));
    left -= taken;
  }
  return lowest + 1;
}

}  // namespace giflimits_cpp

TIEGIFFrameSize IEGIFKeptFrame(int32_t ScreenWidth, int32_t ScreenHeight, int32_t Left, int32_t Top, int32_t Width,
                               int32_t Height, int64_t DataPixels, bool Interlaced) {
  const int32_t rows = giflimits_cpp::RowsReached(DataPixels, Width, Height, Interlaced);
  if (Width <= 0 || Height <= 0 || rows >= Height) return {Width, Height};
  // What the screen shows of the frame, from its top left corner.
  const int32_t shownW = std::clamp(ScreenWidth - Left, 0, Width), shownH = std::clamp(ScreenHeight - Top, 0, Height);
  if (shownW > 0 && shownH > 0) return {shownW, shownH};
  // Off the screen: the rows the data reached, all of their columns past
  // the first row.
  if (rows == 0) return {Width, 1};
  return {rows > 1 ? Width : int32_t(std::min<int64_t>(DataPixels, Width)), rows};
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
