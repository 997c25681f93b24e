// Drawing image buffers on device contexts: scaled rendering in strips,
// packed-DIB copies, the hint box.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/WinBase.h"

// Draws image buffers on a device context, either by letting GDI scale the whole picture or by
// building a bitmap of the target size first. The second route hands that bitmap over in
// horizontal strips, each turned into its own packed DIB, so the DIB memory needed at one time
// stays bounded. Whichever function creates a DIB handle frees it, also when drawing throws; the
// drawing routine only locks and unlocks it. The hint box saves the pixels beneath it before
// painting, and the DrawDib functions are stubs that report failure or zero.
void TIEBitmap::RenderToCanvas(TCanvas* Canvas, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight,
                               TResampleFilter Filter, double Gamma) {
  IEWriteDebugLog("TIEBitmap.RenderToCanvas: begin");
  if (Width() == 0 || Height() == 0 || AWidth == 0 || AHeight == 0) return;
  if (Filter == rfNone) {
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
    // The draw below reads the full Width() by Height() from this DIB, so the zero rectangle has
    // to yield the whole image.
    HGLOBAL dib = _CopyBitmaptoDIBEx(this, 0, 0, 0, 0);
    // A gamma at or below 0 has no meaning: it leaves the colours alone.
    if (Gamma != 1 && Gamma > 0) IEGammaCorrectDIB(dib, Gamma);
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: calling _DIBDrawTo");
    try {
      _DIBDrawTo(Canvas, dib, 0, 0, Width(), Height(), X, Y, AWidth, AHeight);
    } catch (...) {
      GlobalFree(dib);
      throw;
    }
    GlobalFree(dib);
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: end");
    return;
  }
  const TIEPixelFormat pf = PixelFormat();
  const int32_t L = IEBitmapRowLen(AWidth, 24, RowAlign);
  // Strip height is what fits in a quarter of MinFileSize, at most AHeight; the loop then caps a
  // strip at 40 MiB. With L = 3000 it stops at 13981 rows.
  int64_t h = std::min<int64_t>(AHeight, (MinFileSize / 4) / L);
  while (h > 1 && h * L > 41943040) --h;
  // The division gives 0 when one row exceeds the quarter, and a zero strip would keep the drawing
  // loop from advancing.
  if (h < 1) h = 1;
  int32_t strip = int32_t(h);
  IEWriteDebugLog("TIEBitmap.RenderToCanvas: stripHeight=" + std::to_string(strip));
  IEWriteDebugLog("TIEBitmap.RenderToCanvas: allocating " + std::to_string(AWidth) + "x" + std::to_string(AHeight));
  std::unique_ptr<TIEBitmap> R;
  if (pf == ie1g) {
    const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
    R = std::make_unique<TIEBitmap>(AWidth, AHeight, project ? ie1g : ie24RGB);
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: _Resample1BitEx");
    _Resample1BitEx(this, R.get(), Filter);
  } else if (pf == ie24RGB) {
    R = std::make_unique<TIEBitmap>(AWidth, AHeight, ie24RGB);
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: _ResampleEx");
    _ResampleEx(this, R.get(), Filter, nullptr, nullptr);
  } else {
    // Other formats are point-sampled in their own format; the filter is
    // not used.
    R = std::make_unique<TIEBitmap>(AWidth, AHeight, pf);
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: _IEBmpStretchEx");
    // The samples remain palette indices, so R needs the same palette to show the same colours.
    if (pf == ie8p)
      for (int32_t i = 0; i < PaletteLength(); ++i) R->SetPaletteEntry(i, GetPaletteEntry(i));
    _IEBmpStretchEx(this, R.get(), nullptr, nullptr);
  }
  Canvas->CopyMode = SRCCOPY;
  if (R->PixelFormat() == ie24RGB && Gamma != 1 && Gamma > 0) {
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: gamma");
    uint8_t t[256];
    // With Gamma 2, level 64 becomes sqrt(64 / 255) * 255 = 127.75, stored as 128; 0 and 255 map
    // to themselves.
    for (int32_t i = 0; i < 256; ++i) t[i] = uint8_t(IEClampByte(Round(IEPower(i / 255.0, 1 / Gamma) * 255)));
    for (int32_t y = 0; y < AHeight; ++y) {
      auto* r = static_cast<uint8_t*>(R->Scanline(y));
      for (int32_t i = 0; i < AWidth * 3; ++i) r[i] = t[r[i]];
    }
  }
  for (int32_t y = 0; y < AHeight;) {
    IEWriteDebugLog("TIEBitmap.RenderToCanvas: PrintPict y=" + std::to_string(y));
    PrintPict(Canvas, X, Y + y, R.get(), 0, y, R->Width(), strip);
    y += strip;
    // The last strip shrinks to the rows left: 1000 rows in strips of 300 end with one of 100.
    strip = std::min(AHeight - y, strip);
  }
  R.reset();
  IEWriteDebugLog("TIEBitmap.RenderToCanvas: end");
}

void PrintPict(TCanvas* Canvas, int32_t X, int32_t Y, TIEBitmap* Bitmap, int32_t SrcX, int32_t SrcY, int32_t Width,
               int32_t Height) {
  IEWriteDebugLog("PrintPict: calling _CopyBitmaptoDIBEx");
  HGLOBAL dib = _CopyBitmaptoDIBEx(Bitmap, SrcX, SrcY, SrcX + Width, SrcY + Height);
  IEWriteDebugLog("PrintPict: calling _DIBDrawTo");
  try {
    // The DIB holds just the requested rectangle, so reading starts at 0, 0 instead of SrcX, SrcY.
    _DIBDrawTo(Canvas, dib, 0, 0, Width, Height, X, Y, Width, Height);
  } catch (...) {
    GlobalFree(dib);
    throw;
  }
  IEWriteDebugLog("PrintPict: calling GlobalFree");
  GlobalFree(dib);
}

void _DIBDrawTo(TCanvas* Canvas, HGLOBAL DIB, int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight,
                int32_t XDst, int32_t YDst, int32_t DstWidth, int32_t DstHeight) {
  const auto* p = static_cast<const uint8_t*>(GlobalLock(DIB));
  if (!p) return;
  const size_t size = GlobalSize(DIB);
  // Assembles n little-endian bytes one at a time, so p + o needs no alignment.
  auto le = [p](size_t o, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[o + size_t(i)];
    return v;
  };
  BITMAPINFO256 info{};
  if (size >= 40) {
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = LONG(le(4, 4));
    info.bmiHeader.biHeight = LONG(le(8, 4));
    info.bmiHeader.biPlanes = WORD(le(12, 2));
    info.bmiHeader.biBitCount = WORD(le(14, 2));
    info.bmiHeader.biCompression = le(16, 4);
    const int32_t bits = info.bmiHeader.biBitCount;
    // At 8 bits the table has 256 four-byte entries and pixels start at offset 1064; at 24 bits
    // there is no table and they start at 40.
    const size_t colours = bits <= 8 ? (size_t(1) << bits) : 0;
    if (size >= 40 + colours * 4) {
      std::memcpy(info.bmiColors, p + 40, colours * 4);
      SetStretchBltMode(Canvas->Handle(), COLORONCOLOR);
      StretchDIBits(Canvas->Handle(), XDst, YDst, DstWidth, DstHeight, XSrc, YSrc, SrcWidth, SrcHeight,
                    p + 40 + colours * 4, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    }
  }
  GlobalUnlock(DIB);
}

void IEDrawHintBox(TCanvas* Canvas, int32_t& X, int32_t& Y, const std::string& Text, TFont* Font, TBrush* Brush,
                   TBitmap* Background, int32_t MaxX, int32_t MaxY, TColor TopLeftColor, TColor BottomRightColor) {
  Canvas->Font()->Assign(Font);
  Canvas->Brush()->Assign(Brush);
  // The canvas font must already be set, since it determines the measurements. The 12 covers the
  // 6-pixel offset of the box plus 3 pixels either side of the text.
  const int32_t w = Canvas->TextWidth(Text) + 12, h = Canvas->TextHeight(Text) + 12;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  // X and Y return the adjusted position to the caller. This limit is applied last and wins over
  // zero: MaxX 100 with w 120 gives -21.
  X = std::min(X, MaxX - w - 1);
  Y = std::min(Y, MaxY - h - 1);
  Background->SetPixelFormat(pf24bit);
  Background->SetSize(w, h);
  Background->Canvas()->CopyMode = SRCCOPY;
  // Must precede FillRect, or Background would capture the box instead of what it covers.
  Background->Canvas()->CopyRect(TRect(0, 0, w, h), Canvas, TRect(X, Y, X + w, Y + h));
  Canvas->FillRect(TRect(X + 6, Y + 6, X + w, Y + h));
  IEDraw3DFrame(Canvas, X + 6, Y + 6, X + w - 1, Y + h - 1, TopLeftColor, BottomRightColor);
  Canvas->TextOut(X + 9, Y + 9, Text);
}

intptr_t IEDrawDibOpen() { return 0; }
bool IEDrawDibClose(intptr_t) { return false; }
bool IEDrawDibDraw(intptr_t, HDC, int32_t, int32_t, int32_t, int32_t, const BITMAPINFOHEADER*, const void*, int32_t,
                   int32_t, int32_t, int32_t, UINT) {
  return false;
}
UINT IEDrawDibRealize(intptr_t, HDC, bool) { return 0; }
