// Decoded frames into bottom-up BGR rows (see VfwRows.h).
#include "platform/winapi/VfwRows.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vfwrows_cpp {
// Pixels per block of the widest vector converter; scratch rows start on
// boundaries of kAlign bytes.
constexpr int32_t kBlock = 16;
constexpr uintptr_t kAlign = 16;
}  // namespace vfwrows_cpp

void vfwrows::ScaleToBottomUpBgr(SwsContext* Scaler, const AVFrame* Frame, int32_t Width, int32_t Height,
                                 uint8_t* Dest, int32_t RowLen, std::vector<uint8_t>& Scratch) {
  using namespace vfwrows_cpp;
  const size_t tight = size_t(Width) * 3;
  uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  if (Width % kBlock == 0 && size_t(RowLen) == tight) {
    planes[0] = Dest + ptrdiff_t(RowLen) * (Height - 1);
    strides[0] = -RowLen;
    sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, planes, strides);
    return;
  }
  // Rows with room for whole blocks, on aligned boundaries.
  const size_t stride = ((size_t(Width) + kBlock - 1) / kBlock * kBlock * 3 + 63) / 64 * 64;
  Scratch.resize(stride * size_t(Height) + 64);
  uint8_t* base = Scratch.data() + (kAlign - reinterpret_cast<uintptr_t>(Scratch.data()) % kAlign) % kAlign;
  planes[0] = base;
  strides[0] = int(stride);
  sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, planes, strides);
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* d = Dest + ptrdiff_t(RowLen) * (Height - 1 - y);
    std::memcpy(d, base + stride * size_t(y), tight);
    std::memset(d + tight, 0, size_t(RowLen) - tight);
  }
}
