// Soft shadows painted around an image: two gaussian edge strips and a
// blurred drop shadow.
#include <cmath>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace vuzevavir_shadow_cpp {

// Reaches the pixels of a 24-bit framework bitmap directly and every other
// pixel through the canvas.
struct ShadowTarget {
  TCanvas* Canvas;
  TBitmap* Bitmap;
  int32_t Width = 0, Height = 0;
  ShadowTarget(TCanvas* C, TBitmap* B) : Canvas(C), Bitmap(B) {
    // Width and Height stay 0 for other formats, so Direct then returns null everywhere and Darken
    // goes through the canvas.
    if (Bitmap && Bitmap->PixelFormat() == pf24bit) {
      Width = Bitmap->Width();
      Height = Bitmap->Height();
    }
  }
  uint8_t* Direct(int32_t X, int32_t Y) const {
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return nullptr;
    return static_cast<uint8_t*>(Bitmap->ScanLine(Y)) + X * 3;
  }
  // F is the share of the colour that stays: 1 keeps the pixel, 0 makes it black, and 200 at 0.5
  // becomes 100. The same factor applies to the three bytes, so their channel order does not
  // matter on the direct path.
  void Darken(int32_t X, int32_t Y, double F) const {
    if (uint8_t* p = Direct(X, Y)) {
      for (int32_t i = 0; i < 3; ++i) p[i] = uint8_t(Trunc(p[i] * F));
      return;
    }
    // With no canvas, pixels that Direct cannot reach are skipped silently.
    if (!Canvas) return;
    const TColor c = ColorToRGB(Canvas->Pixels(X, Y));
    const int32_t r = Trunc(GetRValue(c) * F), g = Trunc(GetGValue(c) * F), b = Trunc(GetBValue(c) * F);
    Canvas->SetPixels(X, Y, TColor(RGB(r, g, b)));
  }
};

void Grey(TCanvas* Canvas, int32_t X, int32_t Y, int32_t V) { Canvas->SetPixels(X, Y, TColor(RGB(V, V, V))); }

int32_t RampValue(int32_t Extent, int32_t I) {
  return IEClampByte(Trunc(std::exp(double(Extent - 3 * I) / Extent) / M_E * 255));
}

// Rises with J, from 93 at J = 0 to about 255 at J = Extent.
int32_t FallValue(int32_t J, int32_t Extent) { return Trunc(std::exp(double(J) / Extent) / M_E * 255); }

}  // namespace vuzevavir_shadow_cpp

void IEDrawVertShadowEdge(TCanvas* Canvas, TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                          uint8_t Kind, TColor) {
  using namespace vuzevavir_shadow_cpp;
  const int32_t W = X2 - X1 + 1, H = Y2 - Y1 + 1;
  if (Kind == 1) {
    Canvas->FillRect(TRect(X1, Y1 + W, X2, Y2 + 1));
  } else if (Kind == 2) {
    const ShadowTarget t(Canvas, Bitmap);
    const double s = W / 3.0;
    for (int32_t h = 0; h < W; ++h) {
      const double q = (W - h) / s;
      // For h = 0, q is 3 and f is exp(-1.6), about 0.2; towards the last column f nears
      // exp(-0.1), about 0.9. The strip is therefore darkest beside X1.
      const double f = std::exp(-0.1 - q * q / 6);
      // The end row moves down by one with h, which gives the strip a slanted lower end.
      for (int32_t y = Y1 + W; y <= Y2 - W + h + 3; ++y) t.Darken(X1 + h, y, f);
    }
  } else if (Kind == 3) {
    int32_t j0 = 0;
    for (int32_t i = 0; i <= H; ++i) {
      const int32_t r = RampValue(H, i);
      // The last rows start further right, cutting the corner diagonally: with W = 5 and H = 20,
      // j0 is 1 at row 17 and 4 at row 20.
      if (i > H - W + 1) ++j0;
      for (int32_t j = j0; j <= W; ++j) Grey(Canvas, X1 + j, Y1 + i, std::max(FallValue(j, W), r));
    }
  }
}

void IEDrawHorzShadowEdge(TCanvas* Canvas, TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                          uint8_t Kind, TColor) {
  using namespace vuzevavir_shadow_cpp;
  const int32_t W = X2 - X1 + 1, H = Y2 - Y1 + 1;
  if (Kind == 1) {
    Canvas->FillRect(TRect(X1 + H, Y1, X2 + 1, Y2));
  } else if (Kind == 2) {
    const ShadowTarget t(Canvas, Bitmap);
    const double s = H / 3.0;
    for (int32_t h = 0; h < H; ++h) {
      // q is negative here, but only its square is used, so the fade matches the vertical strip's.
      const double q = (h - H) / s;
      const double f = std::exp(-0.1 - q * q / 6);
      for (int32_t x = X1 + H; x <= X2 - H + h + 1; ++x) t.Darken(x, Y1 + h, f);
    }
  } else if (Kind == 3) {
    int32_t j0 = 0;
    for (int32_t i = 0; i <= W; ++i) {
      const int32_t c = RampValue(W, i);
      if (i > W - H + 1) ++j0;
      for (int32_t j = j0; j <= H; ++j) Grey(Canvas, X1 + i, Y1 + j, std::max(FallValue(j, H), c));
    }
  }
}

void IEDrawSoftShadow(TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor) {
  if (!Bitmap) return;
  const int32_t w = X2 - X1 + 1, h = Y2 - Y1 + 1;
  if (w <= 0 || h <= 0) return;
  // The margin of 5 pixels per side gives the blur room to fade out; image pixel (X1, Y1) lies at
  // mask pixel (5, 5).
  TIEBitmap mask(w + 10, h + 10, ie8g);
  mask.Fill(0);
  mask.FillRect(5, 5, w + 6, h + 6, 255);
  IEBlurRect8Bit(&mask, 0, 0, mask.Width() - 1, mask.Height() - 1, 2.5);
  const vuzevavir_shadow_cpp::ShadowTarget t(Bitmap->PixelFormat() == pf24bit ? nullptr : Bitmap->Canvas(), Bitmap);
  const int32_t bw = Bitmap->Width(), bh = Bitmap->Height();
  for (int32_t y = std::max(Y1 - 5, 0); y <= Y2 + 5 && y < bh; ++y) {
    const uint8_t* m = static_cast<uint8_t*>(mask.Scanline(y - Y1 + 5));
    for (int32_t x = std::max(X1 - 5, 0); x <= X2 + 5 && x < bw; ++x) {
      if (x >= X1 && x < X2 && y >= Y1 && y < Y2) continue;
      // A mask value of 51 gives the factor 0.8, and 255 gives black.
      t.Darken(x, y, 1 - m[x - X1 + 5] / 255.0);
    }
  }
}
