/*
 * Blends colours, paints gradients and glyphs, and runs the timing loop behind a fade. The
 * thread's loop hands its callback to the GUI thread, while the three drawing routines keep no
 * state between calls. Colours go through ColorToRGB before their components are taken apart, so
 * system colours work too.
 */
#include "components/LbButtons.h"

#include <algorithm>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/Windows.h"

TLbButtonThread::TLbButtonThread(std::function<void()> Callback, TObject* Button)
    : TThread(true), FCallback(std::move(Callback)), FButton(Button) {}

// Waits for the loop to end before FCallback, which Execute uses, is destroyed.
TLbButtonThread::~TLbButtonThread() { StopThread(); }

void TLbButtonThread::Execute() {
  while (!Terminated()) {
    Sleep(30);
    // Stop may come during the sleep; this second check then skips the callback.
    if (Terminated()) break;
    Synchronize(FCallback);
  }
}

TColor FadeColor(TColor From, TColor To, int32_t Level) {
  const uint32_t a = uint32_t(ColorToRGB(From)), b = uint32_t(ColorToRGB(To));
  const double t = Level / 8.0;
  auto mix = [&](int shift) {
    // From 0 to 255 at Level 4, t is 0.5 and the component 127.
    return uint32_t(Trunc((1 - t) * double((a >> shift) & 0xFF) + t * double((b >> shift) & 0xFF))) & 0xFF;
  };
  return TColor(mix(0) | mix(8) << 8 | mix(16) << 16);
}

void PaintGradient(TCanvas* Canvas, const TRect& Rect, TColor From, TColor To) {
  const int32_t a = int32_t(ColorToRGB(From)), b = int32_t(ColorToRGB(To));
  const int32_t h = Rect.Height();
  if (h <= 0 || Rect.Width() <= 0) return;
  // Band i of 32: each component is start + i * (end - start) / 31,
  // truncated; the bands share the rows, the first row has band 0 and the
  // last band 31.
  auto band = [&](int32_t i) {
    TColor c = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t from = (a >> shift) & 0xFF, to = (b >> shift) & 0xFF;
      c |= TColor((from + i * (to - from) / 31) << shift);
    }
    return c;
  };
  int32_t y = 0;
  while (y < h) {
    // With 100 rows, rows 0 to 3 give band 0 and row 4 gives band 1; a single row must not divide
    // by zero.
    const int32_t i = h > 1 ? y * 31 / (h - 1) : 0;
    int32_t end = y + 1;
    while (end < h && end * 31 / std::max(h - 1, 1) == i) ++end;
    Canvas->Brush()->SetColor(band(i));
    Canvas->FillRect(TRect(Rect.Left, Rect.Top + y, Rect.Right, Rect.Top + end));
    y = end;
  }
}

void DrawGlyphCell(TCanvas* Canvas, TBitmap* Glyph, int32_t Cell, int32_t CellWidth, int32_t X, int32_t Y) {
  if (!Glyph || Glyph->Empty() || CellWidth <= 0) return;
  const int32_t h = Glyph->Height(), sx = Cell * CellWidth;
  const TColor key = Glyph->Canvas()->Pixels(sx, h - 1);
  TransparentBlt(Canvas->Handle(), X, Y, CellWidth, h, Glyph->Canvas()->Handle(), sx, 0, CellWidth, h,
                 UINT(ColorToRGB(key)));
}
