// TPNGPicture drawing, conversion to and from framework bitmaps, the
// clipboard, resizing and single-pixel access.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pictures/pngpicture.h"

namespace pngpicture_draw {

// A 32-bit top-down DIB section in a memory DC holding a copy of a canvas area.
struct BlendSurface {
  HDC dc{};
  HBITMAP bmp{};
  HGDIOBJ old{};
  uint8_t* bits = nullptr;
  int w = 0, h = 0;
  BlendSurface(HDC target, int width, int height) : w(width), h(height) {
    // Screen-compatible memory DC that owns the section for the lifetime of this object; callers
    // copy the canvas in, change pixels through bits, then copy the result back.
    dc = CreateCompatibleDC(target);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = 40;
    bi.bmiHeader.biWidth = width;
    // The negative height makes the section top-down, and 32-bit rows need no padding, so pixel
    // (x, y) is at bits + (y * w + x) * 4.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    if (dc) bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (!dc || !bmp || !p) {
      // A constructor that throws gets no destructor call, so whatever was created so far is freed
      // here first.
      Release();
      throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
    }
    bits = static_cast<uint8_t*>(p);
    old = SelectObject(dc, bmp);
  }
  ~BlendSurface() { Release(); }
  void Release() {
    // GDI will not delete a bitmap that is still selected into a DC, so the original object goes
    // back before the two deletes. Clearing the handles afterwards makes a second call harmless.
    if (dc && old) SelectObject(dc, old);
    if (bmp) DeleteObject(bmp);
    if (dc) DeleteDC(dc);
    dc = HDC{};
    bmp = HBITMAP{};
    old = HGDIOBJ{};
  }
};

// Mixes source s over target t with alpha a from 0 to 255. Adding 255 before the shift makes equal
// inputs come out unchanged: s = t = 100 with a = 128 gives (25500 + 255) >> 8 = 100, where the
// bare sum would give 99. For s = 200, t = 100, a = 128 the result is 38555 >> 8 = 150.
inline uint8_t Blend(uint8_t s, uint8_t t, unsigned a) {
  if (a == 0) return t;
  if (a == 255) return s;
  return uint8_t((unsigned(s) * a + (255 - a) * unsigned(t) + 255) >> 8);
}

}  // namespace pngpicture_draw

using namespace pngpicture_draw;

// The image is stored bottom-up, so picture row 0 is the last row in memory: with Height 10, N = 0
// lies 9 strides into ImageData. N is not range-checked here; callers must keep it within 0 to
// Height - 1.
uint8_t* TPNGPicture::RowPointer(int32_t N) const {
  TChunkIHDR* h = RequireHeader();
  return h->ImageData + size_t(int32_t(h->Height) - 1 - N) * size_t(h->RowStride);
}

// Unlike the image rows, the alpha plane runs top-down with one byte a pixel and no padding, so N
// is not flipped and the step is Width. Null means the picture has no alpha plane.
uint8_t* TPNGPicture::AlphaRowPointer(int32_t N) const {
  TChunkIHDR* h = RequireHeader();
  if (h->AlphaPlane.empty()) return nullptr;
  return h->AlphaPlane.data() + size_t(N) * h->Width;
}

// The plane mirrors the image's layout, bottom-up with the same RowStride, so a byte's offset in
// an image row also finds its low byte here. Null means there is no such plane.
uint8_t* TPNGPicture::LowByteRowPointer(int32_t N) const {
  TChunkIHDR* h = RequireHeader();
  if (h->LowBytePlane.empty()) return nullptr;
  return h->LowBytePlane.data() + size_t(int32_t(h->Height) - 1 - N) * size_t(h->RowStride);
}

// Opaque pictures go to GDI in one stretch call. The other two kinds need a decision for each
// pixel, so they are composed off screen over a copy of the canvas.
void TPNGPicture::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty()) return;
  TChunkIHDR* h = RequireHeader();
  switch (TransparencyKind()) {
    case 0: {
      HDC dc = ACanvas->Handle();
      // COLORONCOLOR drops surplus lines when shrinking instead of combining their bits. The DC
      // belongs to the canvas, so its former mode is put back after the call.
      int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
      StretchDIBits(dc, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), 0, 0, int(h->Width), int(h->Height),
                    h->ImageData, reinterpret_cast<BITMAPINFO*>(&h->BitmapInfo), DIB_RGB_COLORS, SRCCOPY);
      SetStretchBltMode(dc, oldMode);
      break;
    }
    case 1: DrawKeyedBitmap(ACanvas, Rect); break;
    default: DrawAlphaBlended(ACanvas, Rect); break;
  }
}

namespace pngpicture_draw {

// Calls put(targetX, targetY, sourceX, sourceY) for every pixel of a w x h
// target stretched from the image.
template <class Put>
void ForEachStretched(int w, int h, int imageW, int imageH, Put put) {
  // Nearest-neighbour mapping: dividing a target coordinate by the scale and truncating gives the
  // source one. Stretching 3 columns to 6 gives rx = 2, so x = 5 reads column 2; the min guards
  // against rounding past the last column. Source columns are worked out once and reused for every
  // row.
  const double rx = double(w) / imageW, ry = double(h) / imageH;
  std::vector<int> srcX(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) srcX[size_t(x)] = std::min(imageW - 1, int(std::trunc(x / rx)));
  for (int y = 0; y < h; ++y) {
    int sy = y == 0 ? 0 : std::min(imageH - 1, int(std::trunc(y / ry)));
    for (int x = 0; x < w; ++x) put(x, y, srcX[size_t(x)], sy);
  }
}

}  // namespace pngpicture_draw

// Key-coloured pictures: every pixel but those of the key colour is copied
// stretched; the canvas shows through the rest.
void TPNGPicture::DrawKeyedBitmap(TCanvas* ACanvas, const TRect& Rect) {
  TChunkIHDR* h = RequireHeader();
  // A rectangle with swapped edges is put in order, so the picture lands in the same area,
  // unmirrored, and the width and height below cannot be negative.
  TRect r = Rect;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  const int w = r.Width(), hh = r.Height();
  if (w == 0 || hh == 0) return;
  // RGB() yields a zero top byte, so the key's top byte is masked off to let the comparison below
  // match.
  const COLORREF key = COLORREF(TransparentKeyColor()) & 0xFFFFFF;
  HDC dc = ACanvas->Handle();
  BlendSurface surf(dc, w, hh);
  // The surface starts as a copy of the canvas, so a pixel the loop skips still holds the
  // background when the whole block is copied back.
  BitBlt(surf.dc, 0, 0, w, hh, dc, r.Left, r.Top, SRCCOPY);
  const unsigned bits = h->BitmapInfo.bmiHeader.biBitCount;
  ForEachStretched(w, hh, int(h->Width), int(h->Height), [&](int x, int y, int sx, int sy) {
    const uint8_t* row = RowPointer(sy);
    uint8_t b, g, rr;
    if (bits == 24) {
      b = row[3 * sx];
      g = row[3 * sx + 1];
      rr = row[3 * sx + 2];
    } else {
      // Packed pixels start at the high end of each byte. At 4 bits, sx = 5 is the low nibble of
      // row[2]; at 1 bit, sx = 10 is bit 5 of row[1].
      unsigned index = bits == 8 ? row[sx] : bits == 4 ? ((sx & 1) ? row[sx >> 1] & 15 : row[sx >> 1] >> 4)
                                                       : (row[sx >> 3] >> (7 - (sx & 7))) & 1;
      const RGBQUAD& q = h->BitmapInfo.bmiColors[index];
      b = q.rgbBlue;
      g = q.rgbGreen;
      rr = q.rgbRed;
    }
    if (RGB(rr, g, b) == key) return;
    uint8_t* t = surf.bits + (size_t(y) * size_t(w) + size_t(x)) * 4;
    t[0] = b;
    t[1] = g;
    t[2] = rr;
  });
  BitBlt(dc, r.Left, r.Top, w, hh, surf.dc, 0, 0, SRCCOPY);
}

// Composes the picture over a copy of the canvas. Alpha comes from the alpha plane for colour
// types 2, 4 and 6, and from the tRNS chunk by palette index for the rest.
void TPNGPicture::DrawAlphaBlended(TCanvas* ACanvas, const TRect& Rect) {
  TChunkIHDR* h = RequireHeader();
  TRect r = Rect;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  const int w = r.Width(), hh = r.Height();
  if (w == 0 || hh == 0) return;
  HDC dc = ACanvas->Handle();
  BlendSurface surf(dc, w, hh);
  BitBlt(surf.dc, 0, 0, w, hh, dc, r.Left, r.Top, SRCCOPY);
  const unsigned bits = h->BitmapInfo.bmiHeader.biBitCount;
  // Both chunks are looked up once, outside the loop, because the lambda runs for every target
  // pixel.
  auto* trns = Chunks->Find<TChunktRNS>();
  auto* plte = Chunks->Find<TChunkPLTE>();
  ForEachStretched(w, hh, int(h->Width), int(h->Height), [&](int x, int y, int sx, int sy) {
    const uint8_t* row = RowPointer(sy);
    uint8_t* t = surf.bits + (size_t(y) * size_t(w) + size_t(x)) * 4;
    unsigned a;
    uint8_t sb, sg, sr;
    if (h->ColorType == 6 || h->ColorType == 2) {
      // Without an alpha plane the colour pixels count as opaque.
      a = h->AlphaPlane.empty() ? 255 : h->AlphaPlane[size_t(sy) * h->Width + size_t(sx)];
      sb = row[3 * sx];
      sg = row[3 * sx + 1];
      sr = row[3 * sx + 2];
    } else if (h->ColorType == 4) {
      a = h->AlphaPlane[size_t(sy) * h->Width + size_t(sx)];
      sb = sg = sr = row[sx];
    } else {
      unsigned index = bits == 8 ? row[sx] : bits == 4 ? ((sx & 1) ? row[sx >> 1] & 15 : row[sx >> 1] >> 4)
                                                       : (row[sx >> 3] >> (7 - (sx & 7))) & 1;
      // Here alpha belongs to the palette entry, not to the pixel; with no tRNS chunk every entry
      // is opaque.
      a = trns ? trns->AlphaValues[index] : 255;
      // The throw leaves through the lambda; the surface's destructor still frees its GDI objects,
      // and the canvas has not been written yet.
      if (!plte) throw EPngError(pngmsg::EPNGUnknownPalEntryText);
      TColor c = plte->PaletteEntryColor(int32_t(index));
      sr = GetRValue(COLORREF(c));
      sg = GetGValue(COLORREF(c));
      sb = GetBValue(COLORREF(c));
    }
    // At this point t holds the canvas pixel, which serves as the backdrop and is overwritten with
    // the mix.
    t[0] = Blend(sb, t[0], a);
    t[1] = Blend(sg, t[1], a);
    t[2] = Blend(sr, t[2], a);
  });
  BitBlt(dc, r.Left, r.Top, w, hh, surf.dc, 0, 0, SRCCOPY);
}

// Picks the bitmap format AssignTo draws into. Blended pictures need 24 bits because mixed colours
// may not be in any palette, and depth 2 moves up to 4 bits as there is no 2-bit format. Colour
// types 4 and 6 have a format only when TransparencyKind is 2; otherwise they reach the throw.
TPixelFormat TPNGPicture::BitmapFormatFor() const {
  TChunkIHDR* h = RequireHeader();
  if (TransparencyKind() == 2) return pf24bit;
  switch (h->BitDepth) {
    case 1: return pf1bit;
    case 2:
    case 4: return pf4bit;
    case 8:
    case 16:
      if (h->ColorType == 0 || h->ColorType == 2) return pf24bit;
      if (h->ColorType == 3) return pf8bit;
      break;
    default: break;
  }
  throw Exception("");
}

void TPNGPicture::AssignTo(TPersistent* Dest) {
  if (auto* png = dynamic_cast<TPNGPicture*>(Dest)) {
    png->CopyPNG(this);
    return;
  }
  auto* bmp = dynamic_cast<TBitmap*>(Dest);
  // A bitmap target needs a header to take size and format from; without one the call falls
  // through to the inherited AssignTo.
  if (bmp && HeaderPresent()) {
    TChunkIHDR* h = RequireHeader();
    const TPixelFormat pf = BitmapFormatFor();
    bmp->SetPixelFormat(pf);
    if (pf != pf24bit && h->DisplayPalette) {
      // The bitmap takes the picture's own colours rather than a stock palette.
      PALETTEENTRY pe[256] = {};
      // The count is capped at 256, the size of pe and of the entries reserved in block.
      const int n = int(std::min<DWORD>(h->BitmapInfo.bmiHeader.biClrUsed, 256));
      for (int i = 0; i < n; ++i) {
        pe[i].peRed = h->BitmapInfo.bmiColors[i].rgbRed;
        pe[i].peGreen = h->BitmapInfo.bmiColors[i].rgbGreen;
        pe[i].peBlue = h->BitmapInfo.bmiColors[i].rgbBlue;
      }
      std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 256);
      auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
      lp->palVersion = 0x300;
      lp->palNumEntries = WORD(n);
      std::memcpy(lp->palPalEntry, pe, sizeof(PALETTEENTRY) * size_t(n));
      bmp->SetPalette(CreatePalette(lp));
    }
    bmp->SetSize(int32_t(h->Width), int32_t(h->Height));
    Draw(bmp->Canvas(), TRect(0, 0, int32_t(h->Width), int32_t(h->Height)));
    if (TransparencyKind() == 1) {
      bmp->SetTransparentColor(TransparentKeyColor());
      bmp->SetTransparent(true);
    }
    return;
  }
  TGraphic::AssignTo(Dest);
}

// Rebuilds the picture as a fresh chunk list, IHDR, PLTE, tRNS, IDAT, IEND, with pixels copied
// from the bitmap. The handle is only read, so the caller keeps ownership of it.
void TPNGPicture::BuildFromBitmapHandle(HBITMAP Handle, bool IsTransparent, COLORREF TransparentColor) {
  BITMAP bm{};
  // Checked before ClearChunks, so an invalid handle leaves the current picture untouched.
  if (!Handle || GetObject(Handle, sizeof bm, &bm) == 0) throw EInvalidGraphic("Bitmap image is not valid");
  ClearChunks();
  if (bm.bmWidth <= 0 || bm.bmHeight == 0) return;
  auto* h = new TChunkIHDR(this);
  std::memcpy(h->Name, "IHDR", 4);
  Chunks->Add(h);
  const int bpp = bm.bmBitsPixel * bm.bmPlanes;
  h->Width = uint32_t(bm.bmWidth);
  h->Height = uint32_t(std::abs(bm.bmHeight));
  // Bitmaps below 16 bits a pixel keep their depth and become palette pictures; 16, 24 and 32 bits
  // all become 8-bit RGB, with GetDIBits doing the conversion.
  if (bpp < 16) {
    h->BitDepth = uint8_t(bpp);
    h->ColorType = 3;
  } else {
    h->BitDepth = 8;
    h->ColorType = 2;
  }
  h->CompressionMethod = 0;
  h->InterlaceMethod = 0;
  h->PrepareImage();
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Fills the pixels and, for palette depths, the colour table in BitmapInfo, which the palette
  // steps below read.
  GetDIBits(dc, Handle, 0, h->Height, h->ImageData, reinterpret_cast<BITMAPINFO*>(&h->BitmapInfo), DIB_RGB_COLORS);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  if (h->UsesPalette) {
    // One entry for each possible index, so 16 at 4 bits. The count is stored in biClrUsed because
    // SetKeyColor and AssignTo take the number of valid colours from there.
    const int entries = 1 << h->BitmapInfo.bmiHeader.biBitCount;
    h->BitmapInfo.bmiHeader.biClrUsed = DWORD(entries);
    // The DIB section has a colour table of its own, so the colours just read are copied into it
    // through ImageDC.
    SetDIBColorTable(h->ImageDC, 0, UINT(entries), h->BitmapInfo.bmiColors);
    auto* plte = new TChunkPLTE(this);
    std::memcpy(plte->Name, "PLTE", 4);
    Chunks->Add(plte);
    plte->EntryCount = entries;
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 256);
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(entries);
    for (int i = 0; i < entries; ++i) {
      lp->palPalEntry[i].peRed = h->BitmapInfo.bmiColors[i].rgbRed;
      lp->palPalEntry[i].peGreen = h->BitmapInfo.bmiColors[i].rgbGreen;
      lp->palPalEntry[i].peBlue = h->BitmapInfo.bmiColors[i].rgbBlue;
    }
    ReplacePalette(CreatePalette(lp), false);
  }
  // Must follow the palette step, since SetKeyColor searches the colour table up to biClrUsed for
  // the key.
  if (IsTransparent) {
    auto* trns = new TChunktRNS(this);
    std::memcpy(trns->Name, "tRNS", 4);
    Chunks->Add(trns);
    trns->SetKeyColor(TColor(TransparentColor & 0xFFFFFF));
    if (trns->DataSize() == 0) {
      // The colour is not in the palette: nothing is transparent.
      Chunks->Remove(trns);
      delete trns;
    }
  }
  // Neither chunk gets data here; IDAT is encoded from ImageData when it is saved.
  auto* idat = new TChunkIDAT(this);
  std::memcpy(idat->Name, "IDAT", 4);
  Chunks->Add(idat);
  auto* iend = new TChunkIEND(this);
  std::memcpy(iend->Name, "IEND", 4);
  Chunks->Add(iend);
  Changed(this);
}

// Writes tRNS data that marks one colour as transparent, in the form the header's colour type
// calls for. A data size of 0 means the key could not be expressed, which BuildFromBitmapHandle
// takes as the sign to drop the chunk.
void TChunktRNS::SetKeyColor(TColor Color) {
  TChunkIHDR* h = Owner()->RequireHeader();
  std::memset(AlphaValues, 0, sizeof AlphaValues);
  SingleKey = true;
  const COLORREF c = COLORREF(Color);
  switch (h->ColorType) {
    case 0:
      // PNG stores the key as a 16-bit big-endian sample, so the 8-bit value goes in the second
      // byte. Red stands for the grey level.
      ResizeData(2);
      Data()[0] = 0;
      Data()[1] = GetRValue(c);
      break;
    case 2:
      ResizeData(6);
      Data()[0] = 0;
      Data()[1] = GetRValue(c);
      Data()[2] = 0;
      Data()[3] = GetGValue(c);
      Data()[4] = 0;
      Data()[5] = GetBValue(c);
      break;
    case 3: {
      const int n = int(std::min<DWORD>(h->BitmapInfo.bmiHeader.biClrUsed, 256));
      int i = 0;
      for (; i < n; ++i) {
        const RGBQUAD& q = h->BitmapInfo.bmiColors[i];
        if (RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) == (c & 0xFFFFFF)) break;
      }
      if (i >= n) {
        ResizeData(0);  // no entry has the colour
        break;
      }
      // PNG treats palette entries beyond the end of tRNS as opaque, so the data can stop at the
      // key entry: a key at index 5 gives five bytes of 255 and then a 0.
      std::memset(AlphaValues, 255, size_t(i));
      AlphaValues[i] = 0;
      ResizeData(i + 1);
      std::memcpy(Data(), AlphaValues, size_t(i) + 1);
      break;
    }
    default:
      ResizeData(0);
      break;
  }
}

// TBitmap does the decoding. Its pixels are copied into the picture before the temporary goes out
// of scope, and no key colour is set.
void TPNGPicture::LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) {
  TBitmap bmp;
  bmp.LoadFromClipboardFormat(AFormat, AData, APalette);
  BuildFromBitmapHandle(bmp.Handle(), false, 0);
}

// Exports a flattened 24-bit copy: Draw has already combined transparent areas with the temporary
// bitmap's background, so the saved format carries no alpha from the picture.
void TPNGPicture::SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(Width(), Height());
  Draw(bmp.Canvas(), TRect(0, 0, Width(), Height()));
  bmp.SaveToClipboardFormat(AFormat, AData, APalette);
}

void TPNGPicture::SetWidth(int32_t Value) { ResizeImage(Value, Height()); }
void TPNGPicture::SetHeight(int32_t Value) { ResizeImage(Width(), Value); }

// Changes the canvas size without scaling: the top-left part is kept, surplus is cut off, and new
// area is filled. The size checks and the new bitmap come before any change to the header, so
// those failures leave the picture as it was.
void TPNGPicture::ResizeImage(int32_t W, int32_t H) {
  if (W < 1 || H < 1) throw EPNGInvalidNewSize(pngmsg::EPNGInvalidNewSizeText);
  TChunkIHDR* h = RequireHeader();
  if (W > 65535 || H > 65535) throw EPNGSizeExceeds(pngmsg::EPNGSizeExceedsText);
  const unsigned bits = h->BitmapInfo.bmiHeader.biBitCount;
  // DIB rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, giving 151 /
  // 32 = 4 words or 16 bytes. The 64-bit type keeps the product with H from overflowing before the
  // 1 GiB limit is tested.
  const uint64_t newStride = ((uint64_t(bits) * uint32_t(W) + 31) / 32) * 4;
  if (newStride * uint32_t(H) > (uint64_t(1) << 30)) throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);

  HDC dc = CreateCompatibleDC(h->ImageDC);
  if (!dc) throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
  // Copying the whole structure carries the colour table over to the new section; only the size
  // differs.
  BITMAPINFO256 info = h->BitmapInfo;
  info.bmiHeader.biWidth = W;
  info.bmiHeader.biHeight = H;
  void* bits_ = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
  if (!bmp || !bits_) {
    DeleteDC(dc);
    throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
  }
  auto* newBits = static_cast<uint8_t*>(bits_);
  std::memset(newBits, 0, size_t(newStride) * uint32_t(H));
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HPALETTE newOldPal{};
  if (h->DisplayPalette) {
    newOldPal = SelectPalette(dc, h->DisplayPalette, FALSE);
    RealizePalette(dc);
  }
  const uint32_t oldH = h->Height, oldW = h->Width;
  const size_t oldStride = size_t(h->RowStride);
  const uint32_t rows = std::min<uint32_t>(uint32_t(H), oldH);
  const size_t copy = std::min(size_t(newStride), oldStride);
  // Both buffers are bottom-up, so each side is flipped by its own height to keep the top edge
  // fixed. Growing from 10 to 12 rows moves picture row 0 from stored row 9 to row 11.
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(newBits + size_t(uint32_t(H) - 1 - y) * size_t(newStride),
                h->ImageData + size_t(oldH - 1 - y) * oldStride, copy);
  if (!h->AlphaPlane.empty()) {
    // Added pixels start opaque. This plane is top-down, so rows keep their number and only the
    // row width changes.
    TPlaneBytes a(size_t(W) * size_t(H), 255);
    const uint32_t cw = std::min<uint32_t>(uint32_t(W), oldW);
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(a.data() + size_t(y) * size_t(W), h->AlphaPlane.data() + size_t(y) * oldW, cw);
    h->AlphaPlane.swap(a);
  }
  if (!h->LowBytePlane.empty()) {
    TPlaneBytes l(size_t(newStride) * size_t(H), 0);
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(l.data() + size_t(uint32_t(H) - 1 - y) * size_t(newStride),
                  h->LowBytePlane.data() + size_t(oldH - 1 - y) * oldStride, copy);
    h->LowBytePlane.swap(l);
  }
  // Retire the old bitmap and context.
  if (ImageCanvas) ImageCanvas->SetHandle(HDC{});
  // The old DC gets its original objects back before the bitmap is deleted, and the canvas was
  // detached above so that it never holds a deleted DC.
  if (h->FOldBitmap) SelectObject(h->ImageDC, h->FOldBitmap);
  if (h->FOldPalette) SelectPalette(h->ImageDC, h->FOldPalette, FALSE);
  DeleteObject(h->DisplayBitmap);
  DeleteDC(h->ImageDC);
  h->ImageDC = dc;
  // These are now the new DC's original objects, to be selected back when it is retired in turn.
  h->FOldBitmap = oldBmp;
  h->FOldPalette = newOldPal;
  h->DisplayBitmap = bmp;
  h->ImageData = newBits;
  h->BitmapInfo.bmiHeader.biWidth = W;
  h->BitmapInfo.bmiHeader.biHeight = H;
  h->RowStride = int32_t(newStride);
  h->Width = uint32_t(W);
  h->Height = uint32_t(H);
  if (ImageCanvas) ImageCanvas->SetHandle(dc);
  Changed(this);
}

// Reads one pixel as a TColor; coordinates outside the picture give 0, which is black. Palette and
// plain grey values pass through GammaTable, while types 2, 4 and 6 are returned as stored.
TColor TPNGPicture::GetPixel(int32_t X, int32_t Y) {
  TChunkIHDR* h = RequireHeader();
  if (X < 0 || Y < 0 || uint32_t(X) >= h->Width || uint32_t(Y) >= h->Height) return 0;
  const uint8_t* row = RowPointer(Y);
  switch (h->ColorType) {
    case 0:
    case 3: {
      const unsigned k = h->BitmapInfo.bmiHeader.biBitCount;  // the display bitmap's index width
      unsigned d;
      if (k == 8) d = row[X];
      else if (k == 4) d = (X & 1) ? (row[X >> 1] & 15) : (row[X >> 1] >> 4);
      else d = (row[X >> 3] >> (7 - (X & 7))) & 1;
      if (h->ColorType == 3) {
        auto* plte = Chunks->Find<TChunkPLTE>();
        if (!plte) throw EPngError(pngmsg::EPNGUnknownPalEntryText);
        COLORREF c = COLORREF(plte->PaletteEntryColor(int32_t(d)));
        return TColor(RGB(GammaTable[GetRValue(c)], GammaTable[GetGValue(c)], GammaTable[GetBValue(c)]));
      }
      // Spreads a k-bit grey level over 0 to 255. At 4 bits the factor is 17, so 15 becomes 255;
      // at 8 bits it is 257, and the mask brings 200 back to 200. One bit needs its own case
      // because the factor 3 would not reach white.
      uint8_t g = k == 1 ? GammaTable[(255 * d) & 255] : GammaTable[(d * ((1u << k) + 1)) & 255];
      return TColor(RGB(g, g, g));
    }
    case 4: return TColor(RGB(row[X], row[X], row[X]));
    case 2:
    case 6: return TColor(RGB(row[3 * X + 2], row[3 * X + 1], row[3 * X]));
    default: return 0;
  }
}

// Writes one pixel and ignores coordinates outside the picture. Only the image bytes change, so a
// pixel in a picture with an alpha plane keeps its old opacity.
void TPNGPicture::SetPixel(int32_t X, int32_t Y, TColor Color) {
  TChunkIHDR* h = RequireHeader();
  if (X < 0 || Y < 0 || uint32_t(X) >= h->Width || uint32_t(Y) >= h->Height) return;
  uint8_t* row = RowPointer(Y);
  // System colour constants are not RGB values, so they are resolved before the channels are taken
  // apart.
  const COLORREF c = COLORREF(ColorToRGB(Color));
  switch (h->ColorType) {
    case 0:
    case 3: {
      const unsigned k = h->BitmapInfo.bmiHeader.biBitCount;
      // Indexed pixels can only take an existing colour, so the nearest palette entry is used;
      // with no palette the index is 0.
      unsigned index = h->DisplayPalette ? GetNearestPaletteIndex(h->DisplayPalette, c & 0xFFFFFF) : 0;
      // At 4 bits two pixels share a byte, so the neighbour's nibble is masked and kept: X = 5
      // replaces only the low nibble of row[2].
      if (k == 8) row[X] = uint8_t(index);
      else if (k == 4) row[X >> 1] = (X & 1) ? uint8_t((row[X >> 1] & 0xF0) | (index & 15))
                                             : uint8_t((row[X >> 1] & 0x0F) | ((index & 15) << 4));
      else {
        // The leftmost pixel is the top bit, so X = 10 gives mask 0x20 in row[1].
        uint8_t bit = uint8_t(0x80 >> (X & 7));
        row[X >> 3] = (index & 1) ? uint8_t(row[X >> 3] | bit) : uint8_t(row[X >> 3] & ~bit);
      }
      break;
    }
    // Only the red channel is used as the grey level, so a coloured value is not averaged.
    case 4: row[X] = GetRValue(c); break;
    case 2:
    case 6:
      row[3 * X] = GetBValue(c);
      row[3 * X + 1] = GetGValue(c);
      row[3 * X + 2] = GetRValue(c);
      break;
    default: break;
  }
}
