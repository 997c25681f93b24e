// TCustomImageList: images kept as 32-bit blue, green, red, alpha pixels
// (alpha 0 where the mask is set), drawn with alpha blending.
#include "platform/vcl/ImgList.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace VclImgList {

// A COLORREF holds red in its low byte, while the list's pixels hold blue there, so the two are
// swapped: pure red, 0x0000FF, becomes 0xFF0000. The alpha byte stays 0 for the caller to fill.
uint32_t BGR(TColor c) {
  COLORREF v = static_cast<COLORREF>(ColorToRGB(c));
  return GetBValue(v) | (GetGValue(v) << 8) | (GetRValue(v) << 16);
}

// Blends a premultiplied copy of Pixels onto the canvas at (X, Y).
void Blend(TCanvas* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, const std::vector<uint32_t>& Pixels) {
  TBitmap work;
  work.SetPixelFormat(pf32bit);
  work.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint32_t*>(work.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      uint32_t px = Pixels[static_cast<size_t>(y) * W + x], a = px >> 24, out = a << 24;
      // AlphaBlend with AC_SRC_ALPHA expects colours already multiplied by alpha. Adding 127
      // rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      for (int s = 0; s < 24; s += 8) out |= ((((px >> s) & 255) * a + 127) / 255) << s;
      row[x] = out;
    }
  }
  BLENDFUNCTION bf;
  bf.BlendOp = AC_SRC_OVER;
  bf.SourceConstantAlpha = 255;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(Canvas->Handle(), X, Y, W, H, work.Canvas()->Handle(), 0, 0, W, H, bf);
}

// Low byte first, the order icon files use, whatever the byte order of the machine.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

}  // namespace VclImgList

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(int32_t AWidth, int32_t AHeight) : TComponent(nullptr) { SetSize(AWidth, AHeight); }

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Assign(TPersistent* Source) {
  if (auto* l = dynamic_cast<TCustomImageList*>(Source)) {
    FWidth = l->FWidth;
    FHeight = l->FHeight;
    FImages = l->FImages;
    BkColor = l->BkColor;
    Masked = l->Masked;
    AllocBy = l->AllocBy;
    Change();
    return;
  }
  TComponent::Assign(Source);
}

void TCustomImageList::SetWidth(int32_t Value) { SetSize(Value, FHeight); }
void TCustomImageList::SetHeight(int32_t Value) { SetSize(FWidth, Value); }

// Each side must lie between 1 and 4096. Stored images have the old dimensions, so a real change
// of size drops them all, while setting the same size again keeps them. Listeners are told only if
// images were lost.
void TCustomImageList::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth < 1 || AHeight < 1 || AWidth > 4096 || AHeight > 4096)
    throw EInvalidOperation("Invalid image size");
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  bool had = !FImages.empty();
  FImages.clear();
  if (had) Change();
}

void TCustomImageList::Change() {
  if (OnChange) OnChange(this);
}

void TCustomImageList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation("Invalid ImageList index");
}

// Cuts a bitmap into list-sized pieces from left to right, taking transparency from a key colour
// or from a mask. A 50 pixel wide strip in a 16 pixel wide list gives 3 pieces, and the last 2
// columns are dropped. It changes nothing in the list, so callers that split first keep their
// images if it throws.
std::vector<std::vector<uint32_t>> TCustomImageList::Split(TBitmap* Image, TBitmap* Mask, bool UseColor,
                                                           TColor MaskColor) const {
  std::vector<std::vector<uint32_t>> out;
  if (!Image || Image->Empty()) throw EInvalidOperation("Invalid image");
  TBitmapImage& img = Image->Image();
  img.RefreshColors();
  TBitmapImage* mask = Mask && !Mask->Empty() ? &Mask->Image() : nullptr;
  if (mask) mask->RefreshColors();
  uint32_t key = 0;
  // With clDefault the key is the bitmap's own transparent colour.
  if (UseColor) key = VclImgList::BGR(MaskColor == clDefault ? Image->TransparentColor() : MaskColor);
  // GDI may batch drawing calls, so they are flushed before the pixel memory is read directly.
  GdiFlush();
  // An image narrower than the list still makes one piece; the area it does not cover stays 0,
  // fully transparent.
  int32_t pieces = std::max(1, img.Width / FWidth);
  for (int32_t k = 0; k < pieces; ++k) {
    std::vector<uint32_t> px(static_cast<size_t>(FWidth) * FHeight, 0);
    for (int32_t y = 0; y < FHeight && y < img.Height; ++y)
      for (int32_t x = 0; x < FWidth; ++x) {
        int32_t sx = k * FWidth + x;
        if (sx >= img.Width) break;
        // The source's alpha byte is dropped, so transparency here comes from the key or mask
        // alone.
        uint32_t c = img.PixelBGRA(sx, y) & 0xFFFFFFu;
        bool transparent = false;
        if (UseColor) {
          transparent = c == key;
        } else if (mask && sx < mask->Width && y < mask->Height) {
          uint32_t m = mask->PixelBGRA(sx, y);
          // A mask pixel counts as transparent when its three channels add up to at least 384, an
          // average of 128. Pixels beyond the mask's edge are opaque.
          transparent = ((m & 255) + ((m >> 8) & 255) + ((m >> 16) & 255)) >= 3 * 128;
        }
        // A transparent pixel keeps its colour with alpha 0, so Draw can still show it when Masked
        // is false.
        px[static_cast<size_t>(y) * FWidth + x] = transparent ? c : (c | 0xFF000000u);
      }
    out.push_back(std::move(px));
  }
  return out;
}

std::vector<uint32_t> TCustomImageList::FromIcon(TIcon* Icon) const {
  if (!Icon || Icon->Empty()) throw EInvalidOperation("Invalid image");
  // Stretched to the list's size by nearest pixel, alpha kept.
  const auto& src = Icon->Pixels();
  const int32_t iw = Icon->Width(), ih = Icon->Height();
  std::vector<uint32_t> px(static_cast<size_t>(FWidth) * FHeight);
  for (int32_t y = 0; y < FHeight; ++y) {
    // Maps each target row to a source row with 64-bit arithmetic to avoid overflow. From 32 rows
    // to 16, row 5 reads row 10; from 16 to 32, it reads row 2.
    int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * ih / FHeight);
    for (int32_t x = 0; x < FWidth; ++x) {
      int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * iw / FWidth);
      px[static_cast<size_t>(y) * FWidth + x] = src[static_cast<size_t>(sy) * iw + sx];
    }
  }
  return px;
}

// Returns the index of the first piece added. Three pieces added to a list of four return 4 and
// take indexes 4 to 6.
int32_t TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  auto pieces = Split(Image, Mask, false, clNone);
  int32_t first = Count();
  for (auto& p : pieces) FImages.push_back(std::move(p));
  Change();
  return first;
}

int32_t TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  auto pieces = Split(Image, nullptr, true, MaskColor);
  int32_t first = Count();
  for (auto& p : pieces) FImages.push_back(std::move(p));
  Change();
  return first;
}

int32_t TCustomImageList::AddIcon(TIcon* Image) {
  FImages.push_back(FromIcon(Image));
  Change();
  return Count() - 1;
}

void TCustomImageList::Insert(int32_t Index, TBitmap* Image, TBitmap* Mask) {
  // Count() itself is allowed and appends, unlike in CheckIndex. A wide bitmap may insert several
  // images, which shifts the later indexes by that number.
  if (Index < 0 || Index > Count()) throw EInvalidOperation("Invalid ImageList index");
  auto pieces = Split(Image, Mask, false, clNone);
  FImages.insert(FImages.begin() + Index, pieces.begin(), pieces.end());
  Change();
}

void TCustomImageList::Replace(int32_t Index, TBitmap* Image, TBitmap* Mask) {
  CheckIndex(Index);
  // Only the first piece is used, so a wider bitmap still replaces one image. Split returns at
  // least one piece, which makes front() valid.
  FImages[static_cast<size_t>(Index)] = Split(Image, Mask, false, clNone).front();
  Change();
}

void TCustomImageList::ReplaceMasked(int32_t Index, TBitmap* NewImage, TColor MaskColor) {
  CheckIndex(Index);
  FImages[static_cast<size_t>(Index)] = Split(NewImage, nullptr, true, MaskColor).front();
  Change();
}

void TCustomImageList::ReplaceIcon(int32_t Index, TIcon* Image) {
  CheckIndex(Index);
  FImages[static_cast<size_t>(Index)] = FromIcon(Image);
  Change();
}

void TCustomImageList::Delete(int32_t Index) {
  CheckIndex(Index);
  FImages.erase(FImages.begin() + Index);
  Change();
}

// NewIndex is the position after the move, counted once the image has been taken out: moving 0 to
// 2 in A, B, C, D gives B, C, A, D.
void TCustomImageList::Move(int32_t CurIndex, int32_t NewIndex) {
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  if (CurIndex == NewIndex) return;
  auto img = std::move(FImages[static_cast<size_t>(CurIndex)]);
  FImages.erase(FImages.begin() + CurIndex);
  FImages.insert(FImages.begin() + NewIndex, std::move(img));
  Change();
}

void TCustomImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Change();
}

// The reference points into the list, so it must not be kept across calls that add, remove or
// replace images.
const std::vector<uint32_t>& TCustomImageList::Pixels(int32_t Index) const {
  CheckIndex(Index);
  return FImages[static_cast<size_t>(Index)];
}

void TCustomImageList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) {
  // Drawing with a bad index is silently skipped, while the editing methods throw for it.
  if (!Canvas || Index < 0 || Index >= Count()) return;
  const auto& src = FImages[static_cast<size_t>(Index)];
  std::vector<uint32_t> px(src.size());
  const uint32_t bk = BkColor == clNone ? 0 : (VclImgList::BGR(BkColor) | 0xFF000000u);
  for (size_t i = 0; i < src.size(); ++i) {
    uint32_t p = src[i];
    // Without masking each pixel is made opaque, which brings back the colours stored under alpha
    // 0.
    if (!Masked) p |= 0xFF000000u;
    if (BkColor != clNone && (p >> 24) < 255) {
      // Over the background colour.
      uint32_t a = p >> 24, out = 0xFF000000u;
      for (int s = 0; s < 24; s += 8)
        out |= ((((p >> s) & 255) * a + ((bk >> s) & 255) * (255 - a) + 127) / 255) << s;
      p = out;
    }
    px[i] = p;
  }
  if (Enabled) {
    VclImgList::Blend(Canvas, X, Y, FWidth, FHeight, px);
    return;
  }
  // A disabled image is drawn as an embossed silhouette: first the highlight colour one pixel
  // right and down, then the shadow colour on top at the real position. The image's own colours
  // and BkColor play no part.
  std::vector<uint32_t> shape(src.size());
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t c = VclImgList::BGR(pass == 0 ? clBtnHighlight : clBtnShadow) | 0xFF000000u;
    // The silhouette has hard edges: alpha of 128 or more is solid and anything less is left out.
    // With Masked false the whole rectangle is filled.
    for (size_t i = 0; i < src.size(); ++i) shape[i] = (src[i] >> 24) >= 128 || !Masked ? c : 0;
    VclImgList::Blend(Canvas, X + (pass == 0 ? 1 : 0), Y + (pass == 0 ? 1 : 0), FWidth, FHeight, shape);
  }
}

bool TCustomImageList::GetBitmap(int32_t Index, TBitmap* Image) {
  if (!Image || Index < 0 || Index >= Count()) return false;
  Image->SetSize(FWidth, FHeight);
  // The bitmap is filled before drawing because transparent pixels leave what is underneath; white
  // stands in when the list has no background colour.
  Image->Canvas()->Brush()->SetColor(BkColor == clNone ? clWhite : BkColor);
  Image->Canvas()->FillRect(TRect(0, 0, FWidth, FHeight));
  Draw(Image->Canvas(), 0, 0, Index, true);
  return true;
}

// Builds a complete one-image icon file in memory and lets TIcon load it. The order of the writes
// below is the file layout: a 6-byte header, a 16-byte directory entry, a 40-byte bitmap header,
// the colour rows and then the mask rows.
void TCustomImageList::GetIcon(int32_t Index, TIcon* Icon) {
  CheckIndex(Index);
  if (!Icon) return;
  const auto& src = FImages[static_cast<size_t>(Index)];
  using VclImgList::Put16;
  using VclImgList::Put32;
  const uint32_t andStride = static_cast<uint32_t>(VclGraphics::BytesPerRow(FWidth, 1));
  // The header, four bytes per pixel and the mask: a 16 by 16 image with 4-byte mask rows takes 40
  // + 1024 + 64 = 1128 bytes.
  const uint32_t dibSize = 40 + static_cast<uint32_t>(FWidth * FHeight * 4) + andStride * FHeight;
  std::vector<uint8_t> f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, 1);
  // The directory has one byte per side, and 0 stands for 256.
  f.push_back(static_cast<uint8_t>(FWidth >= 256 ? 0 : FWidth));
  f.push_back(static_cast<uint8_t>(FHeight >= 256 ? 0 : FHeight));
  f.push_back(0);
  f.push_back(0);
  Put16(f, 1);
  Put16(f, 32);
  Put32(f, dibSize);
  // The image data starts right after the header and the directory entry, 6 + 16 = 22 bytes in.
  Put32(f, 22);
  Put32(f, 40);
  Put32(f, static_cast<uint32_t>(FWidth));
  // Icon bitmaps state twice the height because the colour and mask rows are counted together.
  Put32(f, static_cast<uint32_t>(FHeight * 2));
  Put16(f, 1);
  Put16(f, 32);
  for (int i = 0; i < 6; ++i) Put32(f, 0);
  // Rows run from the bottom up, as a positive height in the bitmap header requires; the mask
  // below follows the same order.
  for (int32_t y = FHeight - 1; y >= 0; --y)
    for (int32_t x = 0; x < FWidth; ++x) {
      uint32_t p = src[static_cast<size_t>(y) * FWidth + x];
      if (!Masked) p |= 0xFF000000u;
      Put32(f, p);
    }
  for (int32_t y = FHeight - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andStride, 0);
    for (int32_t x = 0; x < FWidth; ++x)
      if (Masked && (src[static_cast<size_t>(y) * FWidth + x] >> 24) == 0)
        row[static_cast<size_t>(x >> 3)] = static_cast<uint8_t>(row[static_cast<size_t>(x >> 3)] | (0x80 >> (x & 7)));
    f.insert(f.end(), row.begin(), row.end());
  }
  TMemoryStream ms;
  ms.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
  // Writing left the position at the end, so it is rewound for LoadFromStream.
  ms.SetPosition(0);
  Icon->SetSize(FWidth, FHeight);
  Icon->LoadFromStream(&ms);
}
