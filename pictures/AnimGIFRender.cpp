// AnimGIF: a frame's bitmap and transparency mask (plain, or dithered to the
// 216-colour cube), drawing it stretched, tiled and transparent, and turning
// any framework graphic into a frame.
#include <algorithm>
#include <cstring>

#include "pictures/AnimGIFColor.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

// Renders a frame's colour indices into a bitmap and mask on first use, draws them, and converts
// other graphics into indices. SubImageBitmap caches its result in FBitmap; the indices stay the
// source for rendering. The mask is made during rendering while FNeedMask is set, so MaskAvailable
// drops the bitmap and renders again when a transparent draw finds the mask still due. Drawing
// works out the target rectangles first, then uses the mask or a plain stretch. Conversion runs
// from AssignFromGraphic through AssignFromBitmap, which reduces colours where needed and fills
// the indices, and AddTransparencyFromMask gives the transparent pixels an index of their own.
TBitmap* TGIFSubImage::SubImageBitmap() {
  if (!FBitmap && !SubImageEmpty()) {
    if (FImage) FImage->DoProgress(this, psStarting, 0, false, "Rendering...");
    try {
      if (FImage && FImage->ShouldDither())
        CreateDitheredBitmap();
      else
        CreatePlainBitmap();
    } catch (const EAbort&) {
      // An abort is not passed on: the caller gets null and FBitmap stays empty, so the next call
      // renders again. Other exceptions are rethrown below; both paths still send psEnding to
      // match the psStarting above.
      FBitmap.reset();
      if (FImage) FImage->DoProgress(this, psEnding, 0, false, "Rendering...");
      return nullptr;
    } catch (...) {
      FBitmap.reset();
      if (FImage) FImage->DoProgress(this, psEnding, 0, false, "Rendering...");
      throw;
    }
    if (FImage) {
      const bool modified = FImage->PaletteModified();
      FImage->DoProgress(this, psEnding, 100, modified, "Rendering...");
      if (modified) FImage->DoChanged(this);
    }
  }
  return FBitmap.get();
}

// Null only drops the cached rendering and leaves the pixel indices alone; a bitmap replaces the
// whole frame through Assign.
void TGIFSubImage::SetSubImageBitmap(TBitmap* Value) {
  FreeSubImageBitmap();
  if (Value) Assign(Value);
}

void TGIFSubImage::FreeSubImageBitmap() { FBitmap.reset(); }

// The mask is a bare GDI handle, so it has to be deleted here before it is forgotten. Setting
// FNeedMask makes the next rendering consider a mask again.
void TGIFSubImage::DropMask() {
  if (FMask) DeleteObject(FMask);
  FMask = HBITMAP{};
  FNeedMask = true;
}

// Renders again at most once per dropped mask, because WantsMask clears FNeedMask during the
// rendering. The result is false when no pixel turned out transparent, and callers then draw the
// frame as opaque.
bool TGIFSubImage::MaskAvailable() {
  if (FNeedMask && FTransparent) {
    FreeSubImageBitmap();
    SubImageBitmap();
  }
  return FMask != HBITMAP{};
}

namespace animgif_render {

// An empty bitmap for a frame; large ones start at 1 bit per pixel so that
// no large device bitmap is made on the way.
std::unique_ptr<TBitmap> NewFrameBitmap(int32_t Width, int32_t Height) {
  auto bmp = std::make_unique<TBitmap>();
  if (int64_t(Width) * Height > 500000) bmp->SetPixelFormat(pf1bit);
  return bmp;
}

}  // namespace animgif_render

using namespace animgif_render;

// Asking uses up the request: FNeedMask is cleared whatever the answer, so each rendering calls
// this once and keeps the result. A true answer also guarantees that FGCE is set and that
// SetMaskBits overwrites no live handle.
bool TGIFSubImage::WantsMask() {
  const bool build = FNeedMask && FTransparent && !FMask && FGCE;
  FNeedMask = false;
  return build;
}

// Bits holds one bit per pixel, 1 for transparent, in rows padded to 16 bits as CreateBitmap
// expects. If no bit is set FMask stays null, which sends drawing down the cheaper opaque path.
void TGIFSubImage::SetMaskBits(const std::vector<uint8_t>& Bits) {
  if (std::any_of(Bits.begin(), Bits.end(), [](uint8_t b) { return b != 0; }))
    FMask = static_cast<HBITMAP>(CheckGDIHandle(CreateBitmap(FWidth, FHeight, 1, 1, Bits.data())));
}

void TGIFSubImage::CreatePlainBitmap() {
  auto bmp = NewFrameBitmap(FWidth, FHeight);
  {
    // The indices go in unchanged, so the palette must list its colours in the order of the
    // frame's colour map. The writer's scope ends before the bitmap is moved into FBitmap.
    TDIBWriter writer(bmp.get(), pf8bit, FWidth, FHeight, SubImagePalette());
    for (int32_t y = 0; y < FHeight; ++y) {
      std::memcpy(writer.Row(y), FData.get() + size_t(y) * size_t(FWidth), size_t(FWidth));
      if (FImage && y > 0 && y % 32 == 0)
        FImage->DoProgress(this, psRunning, uint8_t(int64_t(y) * 100 / FHeight), false, "Rendering...");
    }
  }
  FBitmap = std::move(bmp);
  if (!WantsMask()) return;
  // Bytes per mask row, rounded up to whole 16-bit words: a width of 16 gives 2 bytes, a width of
  // 17 gives 4. Within a row the leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1.
  const int32_t stride = ((FWidth + 15) / 16) * 2;
  std::vector<uint8_t> bits(size_t(stride) * size_t(FHeight), 0);
  const uint8_t t = FGCE->TransparentColorIndex();
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint8_t* row = FData.get() + size_t(y) * size_t(FWidth);
    uint8_t* m = bits.data() + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < FWidth; ++x)
      if (row[x] == t) m[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  SetMaskBits(bits);
}

void TGIFSubImage::CreateDitheredBitmap() {
  auto bmp = NewFrameBitmap(FWidth, FHeight);
  // Asked before rendering, unlike in CreatePlainBitmap, because transparent pixels must be kept
  // out of the dithering rather than marked afterwards.
  const bool mask = WantsMask();
  const int32_t stride = ((FWidth + 15) / 16) * 2;
  std::vector<uint8_t> bits(mask ? size_t(stride) * size_t(FHeight) : 0, 0);
  TGIFColorMap* map = EffectiveColorMap();
  {
    // Declared before the ditherer that is given its address, so that it is destroyed after it.
    TNetscapeColorLookup lookup;
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(dtkFloydSteinberg, FWidth, &lookup);
    TDIBWriter writer(bmp.get(), pf8bit, FWidth, FHeight, SubImagePalette());
    uint8_t tIndex = 0, fill = 0;
    if (mask) {
      // Transparent pixels keep the cube entry nearest the transparent colour.
      tIndex = FGCE->TransparentColorIndex();
      // An index beyond the colour map counts as black. TColor keeps red in the lowest byte, hence
      // the shifts of 0, 8 and 16 for red, green and blue.
      const TColor tc = tIndex < map->Count() ? map->Colors(tIndex) : TColor(0);
      uint8_t r, g, b;
      fill = lookup.Lookup(uint8_t(tc), uint8_t(tc >> 8), uint8_t(tc >> 16), r, g, b);
    }
    for (int32_t y = 0; y < FHeight; ++y) {
      uint8_t* dst = writer.Row(y);
      const uint8_t* src = FData.get() + size_t(y) * size_t(FWidth);
      uint8_t* m = mask ? bits.data() + size_t(y) * size_t(stride) : nullptr;
      // The whole row gets the fill first, since the loop writes nothing to the columns it skips.
      if (mask) std::memset(dst, fill, size_t(FWidth));
      // The ditherer decides which column comes next, and the row ends when that column leaves the
      // range 0 to FWidth - 1. Each pass must therefore call either Dither or Skip before asking
      // again.
      for (int32_t x = ditherer->Column(); x >= 0 && x < FWidth; x = ditherer->Column()) {
        if (mask && src[x] == tIndex) {
          m[x >> 3] |= uint8_t(0x80 >> (x & 7));
          ditherer->Skip();
          continue;
        }
        const uint8_t* e = src[x] < map->Count() ? map->Entry(src[x]) : nullptr;
        uint8_t r, g, b;
        dst[x] = ditherer->Dither(e ? e[0] : 0, e ? e[1] : 0, e ? e[2] : 0, r, g, b);
      }
      ditherer->NextLine();
      if (FImage && y > 0 && y % 32 == 0)
        FImage->DoProgress(this, psRunning, uint8_t(int64_t(y) * 100 / FHeight), false, "Rendering...");
    }
  }
  FBitmap = std::move(bmp);
  if (mask) SetMaskBits(bits);
}

// ---------------------------------------------------------------- drawing

TRect TGIFSubImage::ScaleSubImageRect(const TRect& R) const {
  // The frame's place is relative to the picture's logical screen, so the screen size is the
  // divisor; a frame without a picture is scaled against its own size.
  const int32_t W = FImage ? FImage->Width() : FWidth, H = FImage ? FImage->Height() : FHeight;
  const int32_t rw = R.Right - R.Left, rh = R.Bottom - R.Top;
  // Both edges are scaled from the origin, not the width on its own, so frames that share an edge
  // still meet after rounding. With a screen 200 wide, a frame at 50 of width 100 and a target 100
  // wide, the edges land at 25 and 75.
  return TRect{R.Left + MulDiv(FLeft, rw, W), R.Top + MulDiv(FTop, rh, H), R.Left + MulDiv(FLeft + FWidth, rw, W),
               R.Top + MulDiv(FTop + FHeight, rh, H)};
}

// A tiled draw passes the rectangle unscaled, because StretchDrawSubImage adds the frame's offset
// for every tile itself.
void TGIFSubImage::DrawSubImage(TCanvas* ACanvas, const TRect& ARect, bool ATransparent, bool ATile) {
  StretchDrawSubImage(ACanvas, ATile ? ARect : ScaleSubImageRect(ARect), ATransparent, ATile);
}

namespace animgif_render {

// Copies the source where the mask is 0 and keeps the destination where it
// is 1, stretching when the sizes differ.
void MaskedStretchBlt(HDC dest, int dx, int dy, int dw, int dh, HDC src, int sx, int sy, int sw, int sh, HBITMAP mask,
                      int mx, int my) {
  if (dw == sw && dh == sh) {
    MaskBlt(dest, dx, dy, dw, dh, src, sx, sy, mask, mx, my, MAKEROP4(0x00AA0029, SRCCOPY));
    return;
  }
  HDC maskDC = CreateCompatibleDC(HDC{});
  HGDIOBJ oldMask = SelectObject(maskDC, mask);
  // The colour part with transparent pixels black.
  HDC colorDC = CreateCompatibleDC(dest);
  HBITMAP color = CreateCompatibleBitmap(dest, sw, sh);
  HGDIOBJ oldColor = SelectObject(colorDC, color);
  // A 1-bit source is expanded with the target DC's text and background colours, black and white
  // by default here. Inverted, opaque pixels become white and transparent ones black, so the AND
  // with the source leaves colour only where the frame is opaque.
  BitBlt(colorDC, 0, 0, sw, sh, maskDC, mx, my, NOTSRCCOPY);
  BitBlt(colorDC, 0, 0, sw, sh, src, sx, sy, SRCAND);
  const COLORREF text = SetTextColor(dest, RGB(0, 0, 0));
  const COLORREF back = SetBkColor(dest, RGB(255, 255, 255));
  // With black text and white background on dest, the AND clears opaque pixels and keeps
  // transparent ones. The OR that follows then adds the colours: an opaque pixel becomes 0 |
  // source, a transparent one destination | 0.
  StretchBlt(dest, dx, dy, dw, dh, maskDC, mx, my, sw, sh, SRCAND);
  StretchBlt(dest, dx, dy, dw, dh, colorDC, 0, 0, sw, sh, SRCPAINT);
  SetTextColor(dest, text);
  SetBkColor(dest, back);
  // GDI does not delete a bitmap that is still selected into a DC, so the old objects go back
  // first.
  SelectObject(colorDC, oldColor);
  DeleteObject(color);
  DeleteDC(colorDC);
  SelectObject(maskDC, oldMask);
  DeleteDC(maskDC);
}

}  // namespace animgif_render

void TGIFSubImage::StretchDrawSubImage(TCanvas* ACanvas, const TRect& ARect, bool ATransparent, bool ATile) {
  TBitmap* bmp = SubImageBitmap();
  if (!bmp) return;
  const int32_t W = FImage ? FImage->Width() : FWidth, H = FImage ? FImage->Height() : FHeight;
  std::vector<TRect> targets;
  if (ATile) {
    // A step of zero would keep the tiling loops below from ending.
    if (W <= 0 || H <= 0) return;
    // Tiles advance by the picture's size, not the frame's, so the frame keeps its place in every
    // tile. With a picture 50 wide, a frame at 10 and a target from 0 to 120, x is 10, 60 and 110.
    // The last tiles may reach past ARect.
    for (int32_t x = ARect.Left + FLeft; x < ARect.Right; x += W)
      for (int32_t y = ARect.Top + FTop; y < ARect.Bottom; y += H)
        targets.push_back(TRect{x, y, x + FWidth, y + FHeight});
  } else {
    targets.push_back(ARect);
  }
  if (ATransparent && FTransparent && MaskAvailable()) {
    // MaskAvailable may have freed and rebuilt the bitmap, which leaves the pointer fetched at the
    // top dangling.
    bmp = SubImageBitmap();
    HDC dest = ACanvas->Handle();
    HDC src = bmp->Canvas()->Handle();
    for (const TRect& r : targets)
      MaskedStretchBlt(dest, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, src, 0, 0, FWidth, FHeight, FMask, 0,
                       0);
    return;
  }
  for (const TRect& r : targets) ACanvas->StretchDraw(r, bmp);
}

// ------------------------------------------------------------- conversion

namespace animgif_render {

// The graphic drawn at (0, 0) on a 24-bit bitmap of its size.
void DrawGraphicOnBitmap(TBitmap* Bitmap, TGraphic* Graphic, TColor Background = clWhite) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(Graphic->Width(), Graphic->Height());
  Bitmap->Canvas()->Brush()->SetColor(Background);
  Bitmap->Canvas()->FillRect(TRect{0, 0, Graphic->Width(), Graphic->Height()});
  Bitmap->Canvas()->Draw(0, 0, Graphic);
}

}  // namespace animgif_render

// Mask has one byte per pixel in the order of FData, nonzero for transparent. The new index must
// fit in a byte, so a map that still has 256 entries after Optimize leaves the frame opaque.
// Optimize comes before Add, while no pixel refers to the new entry yet.
void TGIFSubImage::AddTransparencyFromMask(const std::vector<uint8_t>& Mask) {
  FColorMap->Optimize();
  if (FColorMap->Count() < 1 || FColorMap->Count() >= 256) return;
  const int32_t t = FColorMap->Add(clBlack);
  bool any = false;
  for (int32_t i = 0; i < FDataSize && size_t(i) < Mask.size(); ++i)
    if (Mask[size_t(i)]) {
      FData[size_t(i)] = uint8_t(t);
      any = true;
    }
  // Without a transparent pixel the added entry is taken out again and no extension is created.
  if (!any) {
    FColorMap->Delete(t);
    return;
  }
  auto* g = new TGIFGraphicControlExtension(this);
  FExtensions->Add(g);
  if (FGCE != g) FGCE = g;
  g->SetTransparent(true);
  g->SetTransparentColorIndex(uint8_t(t));
}

// Replaces the frame's content but keeps its position, which ClearSubImage does not reset.
// ChangeBounds comes before the conversion, so a size the frame cannot have is refused before any
// colour reduction.
void TGIFSubImage::AssignFromBitmap(TBitmap* Source) {
  ClearSubImage();
  if (Source->Empty()) return;
  ChangeBounds(FLeft, FTop, Source->Width(), Source->Height());
  const TPixelFormat pf = Source->PixelFormat();
  std::unique_ptr<TBitmap> bmp;
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    bmp = std::make_unique<TBitmap>();
    bmp->Assign(Source);
  } else {
    TBitmap copy;
    copy.Assign(Source);
    const uint8_t reduction = FImage ? FImage->ColorReduction : uint8_t(rdkCube216);
    const uint8_t dither = FImage ? FImage->DitherMode : uint8_t(dtkNearest);
    bmp = ReduceBitmapColors(&copy, TGIFReductionKind(reduction), TGIFDitherKind(dither),
                             FImage ? FImage->ReductionBits : 8, HPALETTE{});
    // Kinds outside the enumerations, and a given palette the picture does
    // not have, reduce to nothing.
    if (bmp->Empty()) RaiseGIFError("Invalid reduction method");
  }
  AllocPixelData();
  if (FImage) FImage->DoProgress(this, psStarting, 0, false, "Converting...");
  try {
    const TPixelFormat format = bmp->PixelFormat();
    const bool indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    TDIBReader reader(bmp.get(), indexed ? format : pf24bit);
    if (indexed) {
      // Indices of 1, 4 and 8-bit pixels are copied as they are, so the colour table has to be
      // imported in the same order.
      const std::vector<RGBQUAD>& colors = bmp->Image().Colors;
      FColorMap->ImportRGB(colors.data(), int32_t(colors.size()));
    }
    // The last eight colours found, so that runs and small patterns avoid a search of the whole
    // map for every pixel. Colours are kept as blue, green, red bytes to compare directly with the
    // row.
    uint8_t ringColor[8][3] = {};
    uint8_t ringIndex[8] = {};
    int32_t ringNext = 0, ringUsed = 0;
    for (int32_t y = 0; y < FHeight; ++y) {
      const uint8_t* src = reader.Row(y);
      uint8_t* dst = FData.get() + size_t(y) * size_t(FWidth);
      switch (reader.PixelFormat()) {
        case pf1bit:
          for (int32_t x = 0; x < FWidth; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
          break;
        case pf4bit:
          for (int32_t x = 0; x < FWidth; ++x) dst[x] = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
          break;
        case pf8bit: std::memcpy(dst, src, size_t(FWidth)); break;
        default:
          for (int32_t x = 0; x < FWidth; ++x) {
            const uint8_t* p = src + 3 * x;  // blue, green, red
            int32_t hit = -1;
            // Searches from the newest slot backwards and wraps: with ringNext at 2 and a full
            // ring the order is 1, 0, 7, 6 down to 2.
            for (int32_t k = 0, slot = ringNext - 1; k < ringUsed; ++k, --slot) {
              if (slot < 0) slot = 7;
              if (std::memcmp(ringColor[slot], p, 3) == 0) {
                hit = ringIndex[slot];
                break;
              }
            }
            if (hit < 0) {
              hit = FColorMap->AddUnique(TColor(RGB(p[2], p[1], p[0])));
              std::memcpy(ringColor[ringNext], p, 3);
              ringIndex[ringNext] = uint8_t(hit);
              ringNext = (ringNext + 1) & 7;
              ringUsed = std::min(ringUsed + 1, 8);
            }
            dst[x] = uint8_t(hit);
          }
      }
      if (FImage && y > 0 && y % 32 == 0)
        FImage->DoProgress(this, psRunning, uint8_t(int64_t(y) * 100 / FHeight), false, "Converting...");
    }
    if (Source->Transparent()) {
      // The source's transparent colour marks the transparent pixels.
      const uint32_t tc = uint32_t(ColorToRGB(Source->TransparentColor())) & 0xFFFFFF;
      std::vector<uint8_t> mask(size_t(FDataSize), 0);
      // The source's own pixels are compared, not the reduced ones, whose colours may have
      // shifted. PixelBGRA has blue lowest and TColor red lowest, so 0xFF8040 is turned into
      // 0x4080FF before the test.
      const TBitmapImage& img = Source->Image();
      for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x) {
          const uint32_t c = img.PixelBGRA(x, y);
          const uint32_t rgb = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
          mask[size_t(y) * size_t(FWidth) + size_t(x)] = rgb == tc;
        }
      AddTransparencyFromMask(mask);
    }
  } catch (...) {
    if (FImage) FImage->DoProgress(this, psEnding, 0, false, "Converting...");
    throw;
  }
  // The converted bitmap becomes the cached rendering, so an opaque draw needs no new one.
  FBitmap = std::move(bmp);
  if (FImage) FImage->DoProgress(this, psEnding, 100, false, "Converting...");
}

void TGIFSubImage::AssignFromGraphic(TGraphic* Source) {
  ClearSubImage();
  if (Source->Empty()) return;
  auto* icon = dynamic_cast<TIcon*>(Source);
  auto* meta = dynamic_cast<TMetafile*>(Source);
  TBitmap bmp;
  // Icons and metafiles are drawn first and assigned only if that fails; other graphics go the
  // opposite way round.
  if (icon || meta) {
    try {
      DrawGraphicOnBitmap(&bmp, Source);
    } catch (const Exception&) {
      bmp.Assign(Source);
    }
  } else {
    try {
      bmp.Assign(Source);
    } catch (const Exception&) {
      DrawGraphicOnBitmap(&bmp, Source);
    }
  }
  AssignFromBitmap(&bmp);
  std::vector<uint8_t> mask;
  if (icon) {
    // Transparent where the icon's mask leaves the background alone.
    const std::vector<uint32_t>& px = icon->Pixels();
    // An icon whose pixel count differs from the frame's gets no mask, since the entries would not
    // line up.
    if (px.size() == size_t(FDataSize)) {
      mask.resize(px.size());
      for (size_t i = 0; i < px.size(); ++i) mask[i] = (px[i] >> 24) == 0;
    }
  } else if (meta) {
    // Pixels the metafile does not paint differ between a white and a black
    // background.
    TBitmap white, black;
    // An unpainted pixel gives 0xFFFFFF ^ 0, which is nonzero and so transparent; one painted
    // solid red gives 0 and stays opaque. Any difference counts, so partly covered pixels become
    // transparent too.
    DrawGraphicOnBitmap(&white, Source, clWhite);
    DrawGraphicOnBitmap(&black, Source, clBlack);
    if (white.Width() == FWidth && white.Height() == FHeight) {
      mask.resize(size_t(FDataSize));
      for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x)
          mask[size_t(y) * size_t(FWidth) + size_t(x)] =
              (white.Image().PixelBGRA(x, y) ^ black.Image().PixelBGRA(x, y)) & 0xFFFFFF ? 1 : 0;
    }
  }
  if (!mask.empty()) AddTransparencyFromMask(mask);
}

}  // namespace AnimGIF
