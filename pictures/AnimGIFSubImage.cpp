// AnimGIF: frames (image descriptor, local colour map, pixel indices and the
// extensions in front), their reading and writing, the frame list and the
// trailer; the frame's bitmap and mask, and drawing it.
#include <algorithm>
#include <cstring>

#include "pictures/AnimGIF.h"
#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

TGIFSubImage::TGIFSubImage(TGIFImage* AImage)
    : TGIFItem(AImage),
      FColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensions(std::make_unique<TGIFExtensionList>(this)) {}

TGIFSubImage::~TGIFSubImage() {
  if (FImage) FImage->Images()->Remove(this);
  ClearSubImage();
  FExtensions.reset();
  if (FLocalPalette) DeleteObject(FLocalPalette);
}

void TGIFSubImage::ClearSubImage() {
  FExtensions->Clear();
  FColorMap->Clear();
  FreePixelData();
  FHeight = 0;
  FWidth = 0;
  FTransparent = false;
  FGCE = nullptr;
  FreeSubImageBitmap();
  DropMask();
}

bool TGIFSubImage::SubImageEmpty() const { return !FData || FDataSize == 0 || FWidth == 0 || FHeight == 0; }

int32_t TGIFSubImage::GetBoundsValue(int32_t Index) const {
  switch (Index) {
    case 1: return FLeft;
    case 2: return FTop;
    case 3: return FWidth;
    case 4: return FHeight;
    default: return 0;
  }
}

void TGIFSubImage::SetBoundsValue(int32_t Index, int32_t Value) {
  int32_t v[4] = {FLeft, FTop, FWidth, FHeight};
  if (Index < 1 || Index > 4) return;
  v[Index - 1] = Value;
  ChangeBounds(v[0], v[1], v[2], v[3]);
}

namespace animgif_subimage {

// Refuses a frame the picture could not hold: above the pixel limit, or
// reaching past the 16-bit logical screen.
void CheckFrameSize(int64_t Left, int64_t Top, int64_t Width, int64_t Height) {
  if (Width * Height > GIFMaxPixels || Left + Width > 65535 || Top + Height > 65535)
    RaiseGIFError("Invalid image dimensions");
}

}  // namespace animgif_subimage

using namespace animgif_subimage;

void TGIFSubImage::ChangeBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  for (int32_t v : {ALeft, ATop, AWidth, AHeight})
    if (v < 0 || v > 65535) throw ERangeError("Range check error");
  CheckFrameSize(ALeft, ATop, AWidth, AHeight);
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (resized) {
    FreeSubImageBitmap();
    DropMask();
    FreePixelData();
    if (int64_t(AWidth) * AHeight > 0) AllocPixelData();
  }
  if (!FImage) return;
  bool warned = false;
  if (ALeft + AWidth > FImage->Width()) {
    if (FImage->Width() > 0) {
      Warning(1, "Image width too small for contained frames");
      warned = true;
    }
    FImage->Header()->Width = uint16_t(ALeft + AWidth);
  }
  if (ATop + AHeight > FImage->Height()) {
    if (FImage->Height() > 0) {
      Warning(1, "Image height too small for contained frames");
      warned = true;
    }
    FImage->Header()->Height = uint16_t(ATop + AHeight);
  }
  if (warned) Warning(1, "Image exceeds Logical Screen size");
}

void TGIFSubImage::NeedPixelData() {
  if (!FData) AllocPixelData();
  if (FDataSize == 0) RaiseGIFError("Image is empty");
}

void TGIFSubImage::AllocPixelData() {
  FreePixelData();
  const int64_t size = int64_t(FWidth) * FHeight;
  if (size > GIFMaxPixels) RaiseGIFError("Invalid image dimensions");
  FDataSize = int32_t(size);
  if (size > 0) FData.reset(new uint8_t[size_t(size)]());
}

void TGIFSubImage::FreePixelData() {
  FData.reset();
  FDataSize = 0;
}

uint8_t TGIFSubImage::PixelAt(int32_t X, int32_t Y) {
  if (X < 0 || X >= FWidth) RaiseGIFError("Invalid pixel coordinates");
  return ScanLineOf(Y)[X];
}

uint8_t* TGIFSubImage::ScanLineOf(int32_t Y) {
  if (Y < 0 || Y >= FHeight) RaiseGIFError("Invalid pixel coordinates");
  NeedPixelData();
  return FData.get() + size_t(Y) * size_t(FWidth);
}

TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
  if (FColorMap->Count() == 0 && FImage && FImage->GlobalColorMap()->Count() > 0) return FImage->GlobalColorMap();
  return FColorMap.get();
}

TGIFFormatVersion TGIFSubImage::Version() const {
  if (FColorMap->Optimized() || FExtensions->Count() > 0) return fv89a;
  return fv87a;
}

HPALETTE TGIFSubImage::SubImagePalette() {
  if (FBitmap && FBitmap->Palette()) return FBitmap->Palette();
  if (FLocalPalette) return FLocalPalette;
  if (FColorMap->Count() > 0) {
    FLocalPalette = FColorMap->ExportPalette();
    return FLocalPalette;
  }
  // A frame of a picture without any colour map shows grey levels.
  if (FImage && FImage->GlobalColorMap()->Count() == 0) {
    FLocalPalette = MakeGray256Palette();
    return FLocalPalette;
  }
  return FImage ? FImage->Palette() : HPALETTE{};
}

void TGIFSubImage::SetSubImagePalette(HPALETTE Value) {
  if (Value == FLocalPalette) return;
  if (FLocalPalette) DeleteObject(FLocalPalette);
  FLocalPalette = Value;
  if (FBitmap && FBitmap->Palette() != Value) {
    FreeSubImageBitmap();
    if (FImage) {
      FImage->SetPaletteModified(true);
      FImage->DoChanged(this);
    }
  }
}

// ------------------------------------------------------------ read, write

void TGIFSubImage::LoadFromStream(TStream* Stream) {
  ClearSubImage();
  FExtensions->LoadFromStream(Stream, this);
  uint8_t b = 0;
  if (!ReadByte(Stream, b)) return;
  Stream->Seek(-1, soCurrent);
  if (b == ';' || b == 0) return;
  uint8_t d[10];
  ReadExact(Stream, d, 10);
  int32_t left = d[1] | (d[2] << 8), top = d[3] | (d[4] << 8);
  int32_t width = d[5] | (d[6] << 8), height = d[7] | (d[8] << 8);
  FPacked = d[9];
  if (width == 0 || height == 0) {
    width = FImage ? FImage->Width() : 0;
    height = FImage ? FImage->Height() : 0;
    Warning(1, "Image exceeds Logical Screen size");
  }
  // Checked before anything is allocated.
  CheckFrameSize(left, top, width, height);
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (FPacked & 0x80) FColorMap->LoadFromStream(Stream, 2 << (FPacked & 7));
  DecodeSubImageData(this, Stream);
}

void TGIFSubImage::SaveToStream(TStream* Stream) {
  FExtensions->SaveToStream(Stream);
  if (SubImageEmpty()) return;
  if (FColorMap->Count() > 0) {
    FPacked = uint8_t(0x80 | (FColorMap->Optimized() ? 0x20 : 0) | ((FColorMap->BitsPerPixel() - 1) & 7));
  } else {
    FPacked = uint8_t(FPacked & (0x40 | 0x18));
  }
  const uint8_t d[10] = {',',
                         uint8_t(FLeft),
                         uint8_t(FLeft >> 8),
                         uint8_t(FTop),
                         uint8_t(FTop >> 8),
                         uint8_t(FWidth),
                         uint8_t(FWidth >> 8),
                         uint8_t(FHeight),
                         uint8_t(FHeight >> 8),
                         FPacked};
  Stream->WriteBuffer(d, 10);
  FColorMap->SaveToStream(Stream);
  EncodeSubImageData(this, Stream);
}

void TGIFTrailer::SaveToStream(TStream* Stream) { WriteByte(Stream, ';'); }

void TGIFTrailer::LoadFromStream(TStream* Stream) {
  uint8_t b = 0;
  if (ReadByte(Stream, b) && b != ';') Warning(1, "Invalid Image trailer");
}

void TGIFImageList::SaveToStream(TStream* Stream) {
  for (int32_t i = 0; i < Count(); ++i) {
    Items(i)->SaveToStream(Stream);
    if (FImage)
      FImage->DoProgress(FImage, psRunning, uint8_t((int64_t(i + 1) * 100) / Count()), false, "Saving...");
  }
}

void TGIFImageList::LoadFromStream(TStream* Stream) {
  uint8_t b = 0;
  auto skipZeros = [&] {
    bool got;
    while ((got = ReadByte(Stream, b)) && b == 0) {
    }
    return got;
  };
  bool got = skipZeros();
  while (got && b != ';') {
    Stream->Seek(-1, soCurrent);
    if (b != '!' && b != ',') {
      Warning(1, "Unknown GIF block type");
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(FImage);
    frame->LoadFromStream(Stream);
    Add(frame.release());
    if (FImage) {
      const int64_t size = Stream->Size();
      const int64_t pct = size > 0 ? (Stream->Position() * 100 + size / 2) / size : 100;
      FImage->DoProgress(FImage, psRunning, uint8_t(std::clamp<int64_t>(pct, 0, 100)), false, "Loading...");
    }
    got = skipZeros();
  }
  if (got && b == ';') Stream->Seek(-1, soCurrent);
}

// ---------------------------------------------------------------- assign

void TGIFSubImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    ClearSubImage();
    return;
  }
  if (auto* src = dynamic_cast<TGIFSubImage*>(Source)) {
    ClearSubImage();
    if (src->SubImageEmpty()) return;
    FLeft = src->FLeft;
    FTop = src->FTop;
    FWidth = src->FWidth;
    FHeight = src->FHeight;
    FPacked = src->FPacked;
    FTransparent = src->FTransparent;
    AllocPixelData();
    std::memcpy(FData.get(), src->FData.get(), size_t(FDataSize));
    FColorMap->Assign(src->FColorMap.get());
    if (src->FExtensions->Count() > 0) {
      TMemoryStream m;
      src->FExtensions->SaveToStream(&m);
      WriteByte(&m, ',');
      m.SetPosition(0);
      FExtensions->LoadFromStream(&m, this);
    }
    if (src->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(src->FBitmap.get());
    }
    return;
  }
  TGIFItem::Assign(Source);
}

void TGIFSubImage::AssignTo(TPersistent* Dest) {
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    bmp->Assign(SubImageBitmap());
    return;
  }
  TGIFItem::AssignTo(Dest);
}

// ---------------------------------------------------------------- bitmap

TBitmap* TGIFSubImage::SubImageBitmap() {
  if (!FBitmap && !SubImageEmpty()) {
    if (FImage) FImage->DoProgress(this, psStarting, 0, false, "Rendering...");
    try {
      CreatePlainBitmap();
    } catch (const EAbort&) {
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

void TGIFSubImage::SetSubImageBitmap(TBitmap* Value) {
  FreeSubImageBitmap();
  if (Value) Assign(Value);
}

void TGIFSubImage::FreeSubImageBitmap() { FBitmap.reset(); }

void TGIFSubImage::DropMask() {
  if (FMask) DeleteObject(FMask);
  FMask = HBITMAP{};
  FNeedMask = true;
}

bool TGIFSubImage::MaskAvailable() {
  if (FNeedMask && FTransparent) {
    FreeSubImageBitmap();
    SubImageBitmap();
  }
  return FMask != HBITMAP{};
}

void TGIFSubImage::CreatePlainBitmap() {
  std::vector<RGBQUAD> colors(256, RGBQUAD{0, 0, 0, 0});
  PALETTEENTRY entries[256];
  const HPALETTE pal = SubImagePalette();
  const UINT n = pal ? GetPaletteEntries(pal, 0, 256, entries) : 0;
  for (UINT i = 0; i < n; ++i) colors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  colors.resize(std::max<size_t>(n, 1));
  auto image = VclGraphics::NewImage(FWidth, FHeight, 8, false, colors);
  for (int32_t y = 0; y < FHeight; ++y) {
    std::memcpy(image->Row(y), FData.get() + size_t(y) * size_t(FWidth), size_t(FWidth));
    if (FImage && y % 32 == 0 && y > 0)
      FImage->DoProgress(this, psRunning, uint8_t(int64_t(y) * 100 / FHeight), false, "Rendering...");
  }
  auto bmp = std::make_unique<TBitmap>();
  bmp->NewImage(std::move(image));
  FBitmap = std::move(bmp);
  BuildMask();
}

void TGIFSubImage::BuildMask() {
  const bool build = FNeedMask && FTransparent && !FMask;
  FNeedMask = false;
  if (!build || !FGCE) return;
  const int32_t stride = ((FWidth + 15) / 16) * 2;
  std::vector<uint8_t> bits(size_t(stride) * size_t(FHeight), 0);
  const uint8_t t = FGCE->TransparentColorIndex();
  bool any = false;
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint8_t* row = FData.get() + size_t(y) * size_t(FWidth);
    uint8_t* m = bits.data() + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < FWidth; ++x)
      if (row[x] == t) {
        m[x >> 3] |= uint8_t(0x80 >> (x & 7));
        any = true;
      }
  }
  if (any) FMask = static_cast<HBITMAP>(CheckGDIHandle(CreateBitmap(FWidth, FHeight, 1, 1, bits.data())));
}

// ---------------------------------------------------------------- drawing

TRect TGIFSubImage::ScaleSubImageRect(const TRect& R) const {
  const int32_t W = FImage ? FImage->Width() : FWidth, H = FImage ? FImage->Height() : FHeight;
  const int32_t rw = R.Right - R.Left, rh = R.Bottom - R.Top;
  return TRect{R.Left + MulDiv(FLeft, rw, W), R.Top + MulDiv(FTop, rh, H), R.Left + MulDiv(FLeft + FWidth, rw, W),
               R.Top + MulDiv(FTop + FHeight, rh, H)};
}

void TGIFSubImage::DrawSubImage(TCanvas* ACanvas, const TRect& ARect, bool ATransparent, bool ATile) {
  StretchDrawSubImage(ACanvas, ATile ? ARect : ScaleSubImageRect(ARect), ATransparent, ATile);
}

namespace animgif_subimage {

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
  BitBlt(colorDC, 0, 0, sw, sh, maskDC, mx, my, NOTSRCCOPY);
  BitBlt(colorDC, 0, 0, sw, sh, src, sx, sy, SRCAND);
  const COLORREF text = SetTextColor(dest, RGB(0, 0, 0));
  const COLORREF back = SetBkColor(dest, RGB(255, 255, 255));
  StretchBlt(dest, dx, dy, dw, dh, maskDC, mx, my, sw, sh, SRCAND);
  StretchBlt(dest, dx, dy, dw, dh, colorDC, 0, 0, sw, sh, SRCPAINT);
  SetTextColor(dest, text);
  SetBkColor(dest, back);
  SelectObject(colorDC, oldColor);
  DeleteObject(color);
  DeleteDC(colorDC);
  SelectObject(maskDC, oldMask);
  DeleteDC(maskDC);
}

}  // namespace animgif_subimage

void TGIFSubImage::StretchDrawSubImage(TCanvas* ACanvas, const TRect& ARect, bool ATransparent, bool ATile) {
  TBitmap* bmp = SubImageBitmap();
  if (!bmp) return;
  const int32_t W = FImage ? FImage->Width() : FWidth, H = FImage ? FImage->Height() : FHeight;
  std::vector<TRect> targets;
  if (ATile) {
    if (W <= 0 || H <= 0) return;
    for (int32_t x = ARect.Left + FLeft; x < ARect.Right; x += W)
      for (int32_t y = ARect.Top + FTop; y < ARect.Bottom; y += H) targets.push_back(TRect{x, y, x + FWidth, y + FHeight});
  } else {
    targets.push_back(ARect);
  }
  if (ATransparent && FTransparent && MaskAvailable()) {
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

}  // namespace AnimGIF
