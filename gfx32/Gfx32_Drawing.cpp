// TBitmap32 drawing: points, lines, rectangles, stipple and text.
#include <cmath>
#include <cstring>

#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Filters.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Math.h"

// ---------------------------------------------------------------------------
// Points

void TBitmap32::SetPixelBlended(int32_t X, int32_t Y, TColor32 Value) {
  // Nothing is checked here, so X and Y must lie inside the bitmap. EndMMX follows this single
  // blend, whereas DrawHorzLineBlended calls it once after its whole loop.
  BlendColorsInPlace(Value, FBits[X + Y * FWidth]);
  EndMMX();
}

// Takes 24.8 coordinates: the upper bits select a pixel, the low eight bits say how far the point
// reaches towards the right and lower neighbours. Value is spread over that 2 x 2 block, each
// weight being the product of a horizontal and a vertical share and the alpha of Value. X = 640
// gives ix = 2 and fx = 128. All four pixels are written untested, so ix may be at most FWidth - 2
// and iy at most FHeight - 2. EndMMX is left to the caller; DrawLineAA calls it after its last
// point.
void TBitmap32::SetPixelAA(int32_t X, int32_t Y, TColor32 Value) {
  const uint32_t A = Value >> 24;
  const int32_t fx = X & 255, fy = Y & 255;
  const int32_t ix = X >> 8, iy = Y >> 8;
  const uint8_t* G = AntialiasGamma;
  TColor32* P = FBits + ix + iy * FWidth;
  // The product of three bytes is at most 16581375, which fits in 32 bits; shifted right by 16 it
  // gives a weight of at most 253.
  CombineColorsInPlace(Value, P[0], (G[255 - fx] * A * G[255 - fy]) >> 16);
  CombineColorsInPlace(Value, P[1], (G[fx] * A * G[255 - fy]) >> 16);
  CombineColorsInPlace(Value, P[FWidth + 1], (G[fx] * A * G[fy]) >> 16);
  CombineColorsInPlace(Value, P[FWidth], (G[255 - fx] * A * G[fy]) >> 16);
}

// Same spreading as SetPixelAA, but each of the four pixels is tested on its own, so a point on
// the border still colours the part that is visible. A point up to one pixel left of or above the
// bitmap counts: X = -128 gives ix = -1 and fx = 128, and only column 0 receives a share. In a
// bitmap of width 0, ix = -1 fails the test -1 < -1, so nothing is written.
void TBitmap32::SetPixelAAClipped(int32_t X, int32_t Y, TColor32 Value) {
  if (X < -256 || Y < -256) return;
  const int32_t ix = X >> 8, iy = Y >> 8;
  if (ix >= FWidth || iy >= FHeight) return;
  const uint32_t A = Value >> 24;
  const int32_t fx = X & 255, fy = Y & 255;
  const uint8_t* G = AntialiasGamma;
  if (ix >= 0 && iy >= 0) CombineColorsInPlace(Value, FBits[ix + iy * FWidth], (G[255 - fx] * A * G[255 - fy]) >> 16);
  if (ix < FWidth - 1 && iy >= 0)
    CombineColorsInPlace(Value, FBits[ix + 1 + iy * FWidth], (G[fx] * A * G[255 - fy]) >> 16);
  if (ix < FWidth - 1 && iy < FHeight - 1)
    CombineColorsInPlace(Value, FBits[ix + 1 + (iy + 1) * FWidth], (G[fx] * A * G[fy]) >> 16);
  if (ix >= 0 && iy < FHeight - 1)
    CombineColorsInPlace(Value, FBits[ix + (iy + 1) * FWidth], (G[255 - fx] * A * G[fy]) >> 16);
}

// ---------------------------------------------------------------------------
// Horizontal and vertical lines

void TBitmap32::DrawHorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  // Both ends are included, hence the + 1: X1 = 2 and X2 = 5 write four pixels. Like the other
  // straight-line routines here it does not call Changed; a caller signals once when its shape is
  // complete, as FrameRectClipped does.
  if (X2 < X1) return;
  FillDwords(GetPixelPtr(X1, Y), X2 - X1 + 1, Value);
}

void TBitmap32::DrawHorzLineClipped(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  if (Y >= 0 && Y < FHeight && ClipSpan(X1, X2, FWidth)) DrawHorzLine(X1, Y, X2, Value);
}

void TBitmap32::DrawHorzLineBlended(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  if (X2 < X1) return;
  TColor32* p = GetPixelPtr(X1, Y);
  for (int32_t i = 0; i <= X2 - X1; ++i) BlendColorsInPlace(Value, p[i]);
  EndMMX();
}

void TBitmap32::DrawHorzLineBlendedClipped(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  if (Y >= 0 && Y < FHeight && ClipSpan(X1, X2, FWidth)) DrawHorzLineBlended(X1, Y, X2, Value);
}

void TBitmap32::DrawVertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (Y2 < Y1) return;
  // Rows follow one another without padding, so adding FWidth moves the pointer down exactly one
  // pixel.
  TColor32* p = GetPixelPtr(X, Y1);
  for (int32_t i = 0; i <= Y2 - Y1; ++i, p += FWidth) *p = Value;
}

void TBitmap32::DrawVertLineClipped(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (X >= 0 && X < FWidth && ClipSpan(Y1, Y2, FHeight)) DrawVertLine(X, Y1, Y2, Value);
}

void TBitmap32::DrawVertLineBlended(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (Y2 < Y1) return;
  TColor32* p = GetPixelPtr(X, Y1);
  for (int32_t i = 0; i <= Y2 - Y1; ++i, p += FWidth) BlendColorsInPlace(Value, *p);
  EndMMX();
}

void TBitmap32::DrawVertLineBlendedClipped(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (X >= 0 && X < FWidth && ClipSpan(Y1, Y2, FHeight)) DrawVertLineBlended(X, Y1, Y2, Value);
}

// Draws from X1 towards X2 in either direction, both ends included, taking one stipple colour per
// pixel. The direction matters because the stipple counter advances with each pixel.
void TBitmap32::DrawHorzLineStippled(int32_t X1, int32_t Y, int32_t X2) {
  if (Empty() || Y < 0 || Y >= FHeight) return;
  // A line wholly beyond one side must be rejected before the clamping, which would otherwise turn
  // it into a single pixel on the edge.
  if ((X1 < 0 && X2 < 0) || (X1 >= FWidth && X2 >= FWidth)) return;
  // Clipped pixels use up no stipple colours: a line from -5 to 3 becomes 0 to 3 and takes four
  // colours, not nine.
  X1 = ClampToRange(X1, 0, FWidth - 1);
  X2 = ClampToRange(X2, 0, FWidth - 1);
  const int32_t step = X2 >= X1 ? 1 : -1;
  for (int32_t x = X1;; x += step) {
    SetPixelBlended(x, Y, GetStippleColor());
    if (x == X2) break;
  }
}

void TBitmap32::DrawVertLineStippled(int32_t X, int32_t Y1, int32_t Y2) {
  if (Empty() || X < 0 || X >= FWidth) return;
  if ((Y1 < 0 && Y2 < 0) || (Y1 >= FHeight && Y2 >= FHeight)) return;
  Y1 = ClampToRange(Y1, 0, FHeight - 1);
  Y2 = ClampToRange(Y2, 0, FHeight - 1);
  const int32_t step = Y2 >= Y1 ? 1 : -1;
  for (int32_t y = Y1;; y += step) {
    SetPixelBlended(X, y, GetStippleColor());
    if (y == Y2) break;
  }
}

// ---------------------------------------------------------------------------
// Rectangles

namespace gfx32_drawing_cpp {
// The rejections shared by the clipped rectangle operations.
bool RectOutside(const TBitmap32& B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // Right and bottom edges are exclusive, so X2 = 0 already means outside. Passing this test
  // guarantees that clamping the rectangle to the bitmap leaves at least one pixel.
  return B.Empty() || X1 >= X2 || Y1 >= Y2 || X1 >= B.Width() || Y1 >= B.Height() || X2 <= 0 || Y2 <= 0;
}
}  // namespace gfx32_drawing_cpp

// X2 and Y2 are exclusive, unlike the ends of the line routines. Nothing is clipped, so the
// rectangle must lie within the bitmap.
void TBitmap32::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  for (int32_t y = Y1; y < Y2; ++y) FillDwords(GetPixelPtr(X1, y), X2 - X1, Value);
  Changed();
}

void TBitmap32::FillRectClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  if (gfx32_drawing_cpp::RectOutside(*this, X1, Y1, X2, Y2)) return;
  FillRect(std::max(X1, 0), std::max(Y1, 0), std::min(X2, FWidth), std::min(Y2, FHeight), Value);
}

// Draws a frame one pixel thick, each edge clipped separately, so an edge outside the bitmap does
// not appear along its border. The conditions leave out edges that coincide: for a height of 2 the
// top and bottom rows are the whole frame and no sides are drawn.
void TBitmap32::FrameRectClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  if (gfx32_drawing_cpp::RectOutside(*this, X1, Y1, X2, Y2)) return;
  DrawHorzLineClipped(X1, Y1, X2 - 1, Value);
  if (Y1 < Y2 - 1) DrawHorzLineClipped(X1, Y2 - 1, X2 - 1, Value);
  if (Y1 + 1 < Y2 - 1) {
    DrawVertLineClipped(X1, Y1 + 1, Y2 - 2, Value);
    if (X1 < X2 - 1) DrawVertLineClipped(X2 - 1, Y1 + 1, Y2 - 2, Value);
  }
  Changed();
}

void TBitmap32::FrameRectStippled(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (gfx32_drawing_cpp::RectOutside(*this, X1, Y1, X2, Y2)) return;
  const int32_t R = X2 - 1, B = Y2 - 1;
  // A rectangle one pixel wide or high is drawn as a point or a single line, because the
  // four-sided walk below would blend some of its pixels more than once.
  if (X1 == R && Y1 == B) {
    SetPixelBlended(X1, Y1, GetStippleColor());
  } else if (X1 == R) {
    DrawVertLineStippled(X1, Y1, B);
  } else if (Y1 == B) {
    DrawHorzLineStippled(X1, Y1, R);
  } else {
    // Clockwise from the top-left corner, so that the pattern runs on.
    DrawHorzLineStippled(X1, Y1, X2 - 2);
    // Each side stops one pixel before the next corner, so no pixel is blended twice. For (0, 0,
    // 4, 3) the sides take 3, 2, 3 and 2 pixels, the 10 pixels of the outline.
    DrawVertLineStippled(R, Y1, Y2 - 2);
    DrawHorzLineStippled(R, B, X1 + 1);
    DrawVertLineStippled(X1, B, Y1 + 1);
  }
  Changed();
}

// Contrast is a percentage that becomes the alpha of white and black. Contrast 20 gives Light
// white with alpha 102 and Dark black with alpha 51; -20 swaps the roles, so the edge looks
// sunken. White rises twice as fast and is cut off at 255 from a contrast of 50 on.
void RaisedColours(int32_t Contrast, TColor32& Light, TColor32& Dark) {
  if (Contrast > 0) {
    Light = ReplaceAlpha(clWhite32, ClampByte(Contrast * 512 / 100));
    Dark = ReplaceAlpha(clBlack32, ClampByte(Contrast * 255 / 100));
  } else {
    Light = ReplaceAlpha(clBlack32, ClampByte(-Contrast * 255 / 100));
    Dark = ReplaceAlpha(clWhite32, ClampByte(-Contrast * 512 / 100));
  }
}

// The left and right edges run from Y1 + 1 to Y2 - 2, which leaves the corners to the horizontal
// edges: the colours are translucent, and a second blend would make the corners stand out.
void TBitmap32::RaiseRectBlended(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast) {
  if (gfx32_drawing_cpp::RectOutside(*this, X1, Y1, X2, Y2)) return;
  if (Contrast == 0) {
    Changed();
    return;
  }
  TColor32 Light, Dark;
  RaisedColours(Contrast, Light, Dark);
  DrawHorzLineBlendedClipped(X1, Y1, X2 - 1, Light);
  DrawHorzLineBlendedClipped(X1, Y2 - 1, X2 - 1, Dark);
  DrawVertLineBlendedClipped(X1, Y1 + 1, Y2 - 2, Light);
  DrawVertLineBlendedClipped(X2 - 1, Y1 + 1, Y2 - 2, Dark);
  Changed();
}

// ---------------------------------------------------------------------------
// Stipple and pen

void TBitmap32::SetStipple(const std::vector<TColor32>& Pattern) {
  // The position restarts at the first colour, so that one left over from the previous pattern
  // does not carry into the new one.
  StippleCounter = 0;
  Stipple = Pattern;
}

// Returns the colour at the current pattern position, mixed from two neighbouring entries when the
// position is fractional, and then advances the position by StippleStep. Each call therefore
// changes state, and callers ask exactly once per plotted point. An empty pattern gives black and
// leaves the counter alone.
TColor32 TBitmap32::GetStippleColor() {
  const int32_t N = static_cast<int32_t>(Stipple.size());
  if (N == 0) return clBlack32;
  // Into [0, N) with one remainder operation: callers may lower or raise the
  // counter without bound (an animated phase does so at every idle moment).
  float c = StippleCounter;
  if (!std::isfinite(c)) c = 0;
  if (c >= N || c < 0) {
    // With N = 4, a counter of 9.5 becomes 1.5, and -1.5 becomes 2.5.
    c = std::fmod(c, static_cast<float>(N));
    if (c < 0) c += static_cast<float>(N);
    if (c >= N) c = 0;  // a tiny negative remainder rounds up to N
  }
  StippleCounter = c;
  // Subtracting 0.5 before rounding picks the entry at or below c; the clamp catches the -1 that c
  // = 0 could round to. With N = 3 and c = 1.25, i is 1 and W is 255 - 64 = 191, the weight of
  // entry 1 against entry 2. After the last entry the mix wraps round to entry 0.
  const int32_t i = ClampToRange(Round(static_cast<double>(c) - 0.5), 0, N - 1);
  const int32_t W = 255 - Round((static_cast<double>(c) - i) * 255.0);
  const int32_t next = i + 1 >= N ? 0 : i + 1;
  TColor32 Result;
  if (W == 255) {
    Result = Stipple[i];
  } else {
    Result = CombineColors(Stipple[i], Stipple[next], static_cast<TColor32>(W));
    EndMMX();
  }
  // The sum is stored unwrapped; the next call brings it back into range.
  StippleCounter = StippleCounter + StippleStep;
  return Result;
}

void TBitmap32::MoveToFloat(float X, float Y) {
  PenPosX = SingleToFixed(X);
  PenPosY = SingleToFixed(Y);
}

void TBitmap32::LineToFixed(int32_t X, int32_t Y) {
  // The last argument leaves out the extra closing pixel, since the next segment starts at this
  // same point. The pen moves to the unclipped end even when nothing was visible, so a path may
  // leave the bitmap and return.
  LineAAFixedClipped(PenPosX, PenPosY, X, Y, PenColor, false);
  PenPosX = X;
  PenPosY = Y;
}

void TBitmap32::LineToFloat(float X, float Y) { LineToFixed(SingleToFixed(X), SingleToFixed(Y)); }

// The walk of the antialiased lines, 16.16 in, 24.8 points out: whole pixel
// lengths first, then one partial point between the end and the last
// position, its alpha scaled by the remaining length.
void TBitmap32::DrawLineAA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L, bool Clipped,
                           bool Stippled) {
  // Differences of two 32-bit coordinates can exceed 32 bits, hence the 64-bit arithmetic.
  int64_t dx = static_cast<int64_t>(X2) - X1, dy = static_cast<int64_t>(Y2) - Y1;
  int64_t Len = Round64(std::hypot(static_cast<double>(dx), static_cast<double>(dy)));
  // 65536 is one pixel in 16.16, so L makes the walk plot one more whole point.
  if (L) Len += 65536;
  // Lines shorter than 1/256 pixel plot nothing, yet Changed is still called.
  if (Len >= 256) {
    auto plot = [&](int64_t X, int64_t Y, TColor32 C) {
      // Points far outside are dropped by the clipped plot; the unclipped one
      // is only used for lines inside the bitmap.
      const int32_t px = static_cast<int32_t>(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX));
      const int32_t py = static_cast<int32_t>(std::clamp<int64_t>(Y, INT32_MIN, INT32_MAX));
      if (Clipped)
        SetPixelAAClipped(px, py, C);
      else
        SetPixelAA(px, py, C);
    };
    const int64_t n = Len >> 16;
    int64_t X = X1, Y = Y1;
    if (n > 0) {
      // The step is the direction scaled to a length of one pixel. For dx = 3 and dy = 4 pixels
      // Len is 5 pixels, and the steps are 39322 and 52429, that is 0.6 and 0.8.
      const int64_t StepX = Round64(static_cast<double>(dx) / static_cast<double>(Len) * 65536.0);
      const int64_t StepY = Round64(static_cast<double>(dy) / static_cast<double>(Len) * 65536.0);
      for (int64_t k = 0; k < n; ++k) {
        plot(X >> 8, Y >> 8, Stippled ? GetStippleColor() : Value);
        if (Stippled) EndMMX();
        X += StepX;
        Y += StepY;
      }
      // From here dx and dy hold the last step, so X - dx is the last plotted position. When no
      // whole point was plotted they still hold the full difference, and the formula below yields
      // the starting point.
      dx = StepX;
      dy = StepY;
    }
    TColor32 C = Stippled ? GetStippleColor() : Value;
    const int64_t A = C >> 24;
    // Only the fraction of a pixel left over counts: a length of 2.5 pixels with alpha 255 gives
    // 127.
    C = (C & 0x00FFFFFFu) | static_cast<TColor32>(A * (Len - n * 65536) / 65536) << 24;
    // Shifting by 9 halves the sum and converts 16.16 to 24.8 in one go. For a line from 0 to 2.5
    // the last whole point is at 1, so the closing point lands at 1.75.
    plot((X2 + X - dx) >> 9, (Y2 + Y - dy) >> 9, C);
  }
  EndMMX();
  Changed();
}

void TBitmap32::LineAAFixed(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  DrawLineAA(X1, Y1, X2, Y2, Value, L, false, false);
}

namespace gfx32_drawing_cpp {
// The clipping shared by the clipped antialiased lines. Returns False when
// nothing is left; sets Inside when the line keeps a two-pixel margin to
// the right and bottom edges (and so needs no per-point clipping).
bool ClipAALine(const TBitmap32& B, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, bool& L, bool& Inside) {
  // 16.16 edges of large bitmaps do not fit: the largest coordinate is the
  // limit then.
  const int64_t maxX = std::min<int64_t>(static_cast<int64_t>(B.Width()) * 65536, INT32_MAX);
  const int64_t maxY = std::min<int64_t>(static_cast<int64_t>(B.Height()) * 65536, INT32_MAX);
  const int32_t oldX2 = X2, oldY2 = Y2;
  // The clip rectangle reaches one pixel beyond the left and top edges, because a point there
  // still colours the first column or row.
  if (!ClipLine(X1, Y1, X2, Y2, -65536, -65536, static_cast<int32_t>(maxX), static_cast<int32_t>(maxY))) return false;
  // An end that was cut off is no longer the true end of the line, so the walk is told to include
  // it.
  if (X2 != oldX2 || Y2 != oldY2) L = true;
  const int64_t limX = static_cast<int64_t>(B.Width()) * 65536 - 131072;
  const int64_t limY = static_cast<int64_t>(B.Height()) * 65536 - 131072;
  Inside = X1 >= 0 && X1 < limX && X2 >= 0 && X2 < limX && Y1 >= 0 && Y1 < limY && Y2 >= 0 && Y2 < limY;
  return true;
}
}  // namespace gfx32_drawing_cpp

void TBitmap32::LineAAFixedClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  bool Inside = false;
  if (!gfx32_drawing_cpp::ClipAALine(*this, X1, Y1, X2, Y2, L, Inside)) return;
  if (Inside)
    DrawLineAA(X1, Y1, X2, Y2, Value, false, false, false);
  else
    DrawLineAA(X1, Y1, X2, Y2, Value, L, true, false);
}

// The colour argument is 0 because a stippled walk takes its colours from GetStippleColor instead.
void TBitmap32::StippledLineAAFixed(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L) {
  DrawLineAA(X1, Y1, X2, Y2, 0, L, false, true);
}

void TBitmap32::StippledLineAAFixedClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L) {
  bool Inside = false;
  if (!gfx32_drawing_cpp::ClipAALine(*this, X1, Y1, X2, Y2, L, Inside)) return;
  if (Inside)
    DrawLineAA(X1, Y1, X2, Y2, 0, false, false, true);
  else
    DrawLineAA(X1, Y1, X2, Y2, 0, L, true, true);
}

void TBitmap32::StippledLineAAFloat(float X1, float Y1, float X2, float Y2, bool L) {
  StippledLineAAFixedClipped(SingleToFixed(X1), SingleToFixed(Y1), SingleToFixed(X2), SingleToFixed(Y2), L);
}

// ---------------------------------------------------------------------------
// Text

SIZE TBitmap32::MeasureText(const std::string& Text) {
  // Without a device context of its own, the bitmap borrows the screen's. The previous font has to
  // be selected back before that context is released.
  SIZE sz{};
  SelectFontIntoDC();
  if (FDC) {
    GetTextExtentPoint32(FDC, Text.c_str(), static_cast<int>(Text.size()), &sz);
  } else {
    const HDC screen = GetDC(HWND{});
    const HGDIOBJ old = SelectObject(screen, FFont->Handle());
    GetTextExtentPoint32(screen, Text.c_str(), static_cast<int>(Text.size()), &sz);
    SelectObject(screen, old);
    ReleaseDC(HWND{}, screen);
  }
  return sz;
}

void TBitmap32::TextOutAt(int32_t X, int32_t Y, const std::string& Text) {
  SelectFontIntoDC();
  if (FDC) ExtTextOut(FDC, X, Y, 0, nullptr, Text.c_str(), static_cast<UINT>(Text.size()), nullptr);
  Changed();
}

// Draws the text in white on black in a temporary bitmap, turns the brightness into alpha under
// the wanted colour, and blends the result onto this bitmap. For AALevel n from 1 to 4 the text is
// drawn 2^n times larger and averaged down; level 0 uses the text at its own size. The alpha of
// Color is applied at the end as master alpha.
void TBitmap32::RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color) {
  if (Empty()) return;
  const uint32_t Alpha = Color >> 24;
  Color &= 0x00FFFFFFu;
  AALevel = ClampToRange(AALevel, 0, 4);
  TBitmap32 T;
  if (AALevel > 0) {
    const int32_t n = AALevel;
    const HDC screen = GetDC(HWND{});
    {
      TCanvas canvas;
      canvas.SetHandle(screen);
      canvas.Font()->Assign(FFont.get());
      canvas.Font()->SetSize(FFont->Size() << n);
      TSize Sz = canvas.TextExtent(Text + " ");
      // The width is rounded up to whole blocks: with n = 2, 37 becomes 40. The added space in the
      // measured text leaves room after the last glyph.
      Sz.cx = ((Sz.cx >> n) + 1) << n;
      {
        TBitmap32 Big;
        Big.SetSize(Sz.cx, Sz.cy);
        Big.ClearWith(0);
        Big.SetFont(canvas.Font());
        Big.Font()->SetColor(clWhite);
        Big.TextOutAt(0, 0, Text);
        T.SetSize(Sz.cx >> n, Sz.cy >> n);
        if (!T.Empty() && !Big.Empty()) {
          const int32_t block = 1 << n;
          for (int32_t y = 0; y < T.Height(); ++y)
            for (int32_t x = 0; x < T.Width(); ++x) {
              // White text has equal channels, so the lowest byte alone serves as coverage.
              // Shifting by n twice divides by the number of pixels in a block: with n = 2 and 8
              // of 16 pixels white, 2040 becomes 127.
              uint32_t sum = 0;
              for (int32_t by = 0; by < block; ++by) {
                const TColor32* row = Big.GetPixelPtr(x * block, y * block + by);
                for (int32_t bx = 0; bx < block; ++bx) sum += row[bx] & 0xFF;
              }
              T.SetPixel(x, y, ((sum >> n >> n) << 24) | Color);
            }
        }
      }
      // The canvas must let go of the screen context before it is destroyed and the context
      // released.
      canvas.SetHandle(HDC{});
    }
    ReleaseDC(HWND{}, screen);
  } else {
    const SIZE Sz = MeasureText(Text + " ");
    T.SetSizeForOverwrite(Sz.cx, Sz.cy);  // cleared below
    T.SetFont(FFont.get());
    T.ClearWith(0);
    T.Font()->SetColor(clWhite);
    T.TextOutAt(0, 0, Text);
    if (!T.Empty()) {
      // The coverage of the white text becomes the alpha of the colour.
      TColor32* p = T.Bits();
      for (int64_t i = 0, count = static_cast<int64_t>(T.Width()) * T.Height(); i < count; ++i)
        if (p[i] != 0) p[i] = ((p[i] & 0xFF) << 24) + Color;
    }
  }
  T.SetDrawMode(dmBlend);
  T.SetMasterAlpha(Alpha);
  T.DrawToAt(this, X, Y);
}

// ---------------------------------------------------------------------------
// Transfers

void TBitmap32::DrawTo(TBitmap32* Dst) { DrawToAt(Dst, 0, 0); }

void TBitmap32::DrawToAt(TBitmap32* Dst, int32_t X, int32_t Y) {
  if (Empty() || !Dst || Dst->Empty()) return;
  // Draw mode and combine handler come from the source bitmap, not from Dst.
  BlockTransfer(Dst, X, Y, this, TRect(0, 0, FWidth, FHeight), FDrawMode, OnPixelCombine);
  Dst->Changed();
}

void TBitmap32::DrawFrom(int32_t X, int32_t Y, TBitmap32* Src) {
  if (!Src) return;
  Src->DrawToAt(this, X, Y);
}

void TBitmap32::StretchDrawTo(TBitmap32* Dst, const TRect& DstRect) {
  StretchDrawRectTo(Dst, DstRect, TRect(0, 0, FWidth, FHeight));
}

void TBitmap32::StretchDrawRectTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect) {
  if (Empty() || !Dst || Dst->Empty()) return;
  StretchTransfer(Dst, DstRect, this, SrcRect, FStretchFilter, FDrawMode, OnPixelCombine);
  Dst->Changed();
}
