// Soft shadows made from the alpha channel, and rounded corners.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace pictorproc_shadow {

// Makes shadows by blurring and shifting a bitmap's own alpha channel, and rounds corners by
// zeroing alpha. Both shadow routines save the alpha, blur and move it in place, then pass the
// saved copy to the compositing step, which uses it to tell original pixels from those the shadow
// has newly reached. The copy must match the bitmap's final size, so any canvas enlargement comes
// before it. Corner rounding works separately and leaves the colours untouched.
int32_t Margin(int32_t dx, int32_t dy, double radius) {
  // Offsets 3 and -4 with radius 2 give 2 * 4 + 10 = 18; the floor of 1 applies when both terms
  // come to 0.
  return std::max(2 * std::max(std::abs(dx), std::abs(dy)) + Trunc(5 * radius), 1);
}

// Packs the rows without padding, so row y starts at y * w whatever the scanline stride; Composite
// indexes the copy the same way.
std::vector<uint8_t> AlphaCopy(TIEBitmap* alpha) {
  const int32_t w = alpha->Width(), h = alpha->Height();
  std::vector<uint8_t> all(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(&all[size_t(y) * size_t(w)], alpha->Scanline(y), size_t(w));
  return all;
}

// Over X1..X2 x Y1..Y2 (clamped): pixels that had alpha keep their old alpha
// and colour; fully transparent pixels the shadow reaches take the shadow
// colour (ie24RGB) or black (ie1g) with the shadow's alpha.
void Composite(TIEBitmap* bitmap, const std::vector<uint8_t>& before, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const TIEColorTripleRec& color) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, w - 1);
  y2 = std::min(y2, h - 1);
  TIEBitmap* alpha = bitmap->AlphaChannel();
  const TIEPixelFormat pf = bitmap->PixelFormat();
  for (int32_t y = y1; y <= y2; ++y) {
    auto* a = static_cast<uint8_t*>(alpha->Scanline(y));
    const uint8_t* a0 = &before[size_t(y) * size_t(w)];
    std::vector<int32_t> shadowed;
    for (int32_t x = x1; x <= x2; ++x) {
      // The else branch is left with old alpha 0 and a nonzero blurred alpha, which stays in place
      // as the shadow's opacity.
      if (a0[x] != 0 || a0[x] == a[x])
        a[x] = a0[x];
      else
        shadowed.push_back(x);
    }
    if (shadowed.empty()) continue;
    if (pf == ie24RGB) {
      auto* row = static_cast<TIEColorTripleRec*>(bitmap->Scanline(y));
      for (const int32_t x : shadowed) row[x] = color;
    } else if (pf == ie1g) {
      void* row = bitmap->Scanline(y);
      for (const int32_t x : shadowed) IESetBit(row, x, false);
    }
  }
  alpha->ReleaseAllRows();
  bitmap->ReleaseAllRows();
}

}  // namespace pictorproc_shadow

using namespace pictorproc_shadow;

void IEAddSoftShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, bool Enlarge,
                     TIEColorTripleRec Color, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap->IsEmpty()) return;
  Bitmap->AlphaChannel()->Full = false;
  if (Enlarge) {
    const int32_t m = Margin(OffsetX, OffsetY, Radius);
    Bitmap->ResizeCanvas(Bitmap->Width() + m, Bitmap->Height() + m, 0, 0, 1, 1);
  }
  // Looked up after the canvas change, so that the saved copy and the size read below both
  // describe the enlarged bitmap.
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const std::vector<uint8_t> before = AlphaCopy(alpha);
  IEGaussianBlur(alpha, Radius, OnProgress, Sender);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (OffsetX != 0 || OffsetY != 0) alpha->MoveRect(0, 0, w - 1, h - 1, OffsetX, OffsetY, 0);
  Composite(Bitmap, before, 0, 0, w - 1, h - 1, Color);
}

int32_t IEAddSoftShadowRect(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t X1, int32_t Y1,
                            int32_t X2, int32_t Y2) {
  const bool box = Radius == 0;
  // The 3x3 box blur takes no radius; this value feeds the margin, so zero offsets still give 10.
  if (box) Radius = 2;
  const int32_t m = Margin(OffsetX, OffsetY, Radius);
  // The margin is worked out first because callers get it even for an empty bitmap.
  if (Bitmap->IsEmpty()) return m;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->Full = false;
  const std::vector<uint8_t> before = AlphaCopy(alpha);
  // Half the margin leaves room for the larger offset plus about 2.5 radii: with X1 = 50 and m =
  // 18 the box starts at 41.
  const int32_t bx1 = std::clamp(X1 - m / 2, 0, w - 1), bx2 = std::clamp(X2 + m / 2, 0, w - 1);
  const int32_t by1 = std::clamp(Y1 - m / 2, 0, h - 1), by2 = std::clamp(Y2 + m / 2, 0, h - 1);
  if (box) {
    const TIEKernel3x3Rec blur = {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9};
    IEApplyKernel3x3(alpha, blur, bx1, by1, bx2, by2);
  } else {
    IEBlurRect8Bit(alpha, bx1, by1, bx2, by2, Radius);
  }
  if (OffsetX != 0 || OffsetY != 0) alpha->MoveRect(bx1, by1, bx2, by2, bx1 + OffsetX, by1 + OffsetY, 0);
  // Uses the full margin because the blurred box has moved: m / 2 plus either offset never exceeds
  // m.
  Composite(Bitmap, before, X1 - m, Y1 - m, X2 + m, Y2 + m, TIEColorTripleRec{0, 0, 0});
  return m;
}

void IERoundCorners(TIEBitmap* Bitmap, int32_t CornerWidth, int32_t CornerHeight) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0 || CornerWidth <= 0 || CornerHeight <= 0) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const int32_t n = CornerWidth + CornerHeight;
  std::vector<TPoint> pts(static_cast<size_t>(n));
  auto clear = [&](int32_t cx1, int32_t cx2, int32_t ry1, int32_t ry2) {
    for (int32_t y = std::max(ry1, 0); y <= std::min(ry2, h - 1); ++y) {
      auto* a = static_cast<uint8_t*>(alpha->Scanline(y));
      // Mirroring each write at w - 1 - x lets one curve shape both the left and the right corner.
      for (int32_t x = std::max(cx1, 0); x <= std::min(cx2, w - 1); ++x) a[x] = a[w - 1 - x] = 0;
    }
  };
  // The curve bends towards (0, 0). Each point clears the rectangle between itself and that
  // corner, and together these overlapping rectangles cover the area outside the curve.
  IEBezierPoints(TPoint(0, CornerHeight), TPoint(0, 0), TPoint(CornerWidth, 0), TPoint(CornerWidth, 0), pts.data(), n);
  for (const TPoint& p : pts) clear(0, std::min(p.X, w - 1), 0, std::min(p.Y, h - 1));
  IEBezierPoints(TPoint(w, h - CornerHeight), TPoint(w, h), TPoint(w - CornerWidth, h), TPoint(w - CornerWidth, h),
                 pts.data(), n);
  for (const TPoint& p : pts) clear(std::max(p.X, 0), w - 1, std::max(p.Y, 0), h - 1);
  alpha->ReleaseAllRows();
  alpha->SyncFull();
}
