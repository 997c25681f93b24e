// TBitmap: pixel storage in a DIB section, pixel-format conversion, the
// bitmap's canvas, handles, masks and transparency.
//
// Pixel-format rule (used by SetPixelFormat, SetMonochrome and every other
// lowering): raising the depth is exact (palette entries and 5-bit channels
// expand to 8 bits by bit replication); lowering to 1, 4 or 8 bits maps each
// pixel to the nearest colour of the black-and-white, 16-colour VGA or
// 256-colour halftone palette (squared distance in RGB, lowest index on a
// tie); lowering to 15 or 16 bits keeps the top bits of each channel; a
// palette image lowered to a palette that already holds all its colours keeps
// them. Alpha is kept between 32-bit images and is 0 in a 32-bit image made
// from a shallower one.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/GdiInternal.h"

// ---------------------------------------------------------------------------
// TBitmapImage

TBitmapImage::~TBitmapImage() {
  if (Dib) DeleteObject(Dib);
  if (Palette) DeleteObject(Palette);
  if (Mask) DeleteObject(Mask);
}

TPixelFormat TBitmapImage::PixelFormat() const {
  if (HandleType == bmDDB) return pfDevice;
  switch (BitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return Rgb565 ? pf16bit : pf15bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfDevice;
  }
}

void TBitmapImage::RefreshColors() {
  if (!Dib || BitCount > 8) return;
  // Read from the DIB object itself: the canvas's DC may hold the DIB (and
  // have changed its table), so it cannot be selected into another DC.
  RGBQUAD table[256];
  const UINT want = static_cast<UINT>(std::min<size_t>(Colors.size(), 256));
  const UINT n = gdi::BitmapColorTable(Dib, 0, want, table);
  for (UINT k = 0; k < n; ++k) Colors[k] = table[k];
}

uint32_t TBitmapImage::PixelBGRA(int32_t X, int32_t Y) const {
  const uint8_t* row = Row(Y);
  auto fromColor = [&](unsigned i) -> uint32_t {
    if (i >= Colors.size()) return 0xFF000000u;
    const RGBQUAD& c = Colors[i];
    return c.rgbBlue | (c.rgbGreen << 8) | (c.rgbRed << 16) | 0xFF000000u;
  };
  auto rep5 = [](unsigned v) { return (v << 3) | (v >> 2); };
  switch (BitCount) {
    case 1: return fromColor((row[X >> 3] >> (7 - (X & 7))) & 1);
    case 4: return fromColor((row[X >> 1] >> ((X & 1) ? 0 : 4)) & 15);
    case 8: return fromColor(row[X]);
    case 16: {
      unsigned v = row[2 * X] | (row[2 * X + 1] << 8);
      unsigned r, g, b = rep5(v & 31);
      if (Rgb565) {
        r = rep5((v >> 11) & 31);
        unsigned g6 = (v >> 5) & 63;
        g = (g6 << 2) | (g6 >> 4);
      } else {
        r = rep5((v >> 10) & 31);
        g = rep5((v >> 5) & 31);
      }
      return b | (g << 8) | (r << 16) | 0xFF000000u;
    }
    case 24: return row[3 * X] | (row[3 * X + 1] << 8) | (row[3 * X + 2] << 16) | 0xFF000000u;
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * X, 4);
      return v;
    }
    default: return 0;
  }
}

namespace VclGraphics {

namespace {

std::unique_ptr<TBitmapImage> NewImageStorage(int32_t Width, int32_t Height, int32_t BitCount, bool Rgb565,
                                        const std::vector<RGBQUAD>& Colors, TBitmapHandleType Type,
                                        bool ZeroFill) {
  auto img = std::make_unique<TBitmapImage>();
  img->HandleType = Type;
  if (Width <= 0 || Height <= 0) {
    img->Width = std::max(Width, 0);
    img->Height = std::max(Height, 0);
    img->BitCount = BitCount;
    img->Rgb565 = Rgb565;
    if (BitCount <= 8) img->Colors = Colors;
    return img;
  }
  BITMAPINFO256 bmi{};
  bmi.bmiHeader.biSize = 40;
  bmi.bmiHeader.biWidth = Width;
  bmi.bmiHeader.biHeight = Height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = static_cast<WORD>(BitCount);
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<RGBQUAD> colors;
  if (BitCount <= 8) {
    colors = Colors.empty() ? StandardPalette(BitCount) : Colors;
    if (colors.size() > (size_t(1) << BitCount)) colors.resize(size_t(1) << BitCount);
    // The DIB section gets room for every index (unused ones black), so that
    // a longer palette can be set later; Colors keeps the count in use.
    bmi.bmiHeader.biClrUsed = static_cast<DWORD>(size_t(1) << BitCount);
    std::copy(colors.begin(), colors.end(), bmi.bmiColors);
  } else if (BitCount == 16 && Rgb565) {
    bmi.bmiHeader.biCompression = BI_BITFIELDS;
    DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bmi.bmiColors, masks, sizeof masks);
  }
  void* bits = nullptr;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(&bmi);
  HBITMAP dib = ZeroFill ? CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0)
                         : gdi::CreateDIBSectionForOverwrite(info, &bits);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    throw EOutOfResources("Out of system resources");
  }
  img->Width = Width;
  img->Height = Height;
  img->BitCount = BitCount;
  img->Rgb565 = BitCount == 16 && Rgb565;
  img->Colors = std::move(colors);
  img->Dib = dib;
  img->Bits = static_cast<uint8_t*>(bits);
  // The drawing layer hands out DIB sections zero-filled unless asked not to.
  img->Stride = BytesPerRow(Width, BitCount);
  if (!ZeroFill) {
    // The caller writes the pixels; the padding at the end of each row is
    // zeroed here so that saved files stay deterministic.
    const size_t used = (static_cast<size_t>(Width) * static_cast<size_t>(BitCount) + 7) / 8;
    const size_t pad = static_cast<size_t>(img->Stride) - used;
    if (pad)
      for (int32_t y = 0; y < Height; ++y) std::memset(img->Bits + static_cast<size_t>(y) * img->Stride + used, 0, pad);
  }
  return img;
}

}  // namespace

std::unique_ptr<TBitmapImage> NewImage(int32_t Width, int32_t Height, int32_t BitCount, bool Rgb565,
                                       const std::vector<RGBQUAD>& Colors, TBitmapHandleType Type) {
  return NewImageStorage(Width, Height, BitCount, Rgb565, Colors, Type, true);
}

std::unique_ptr<TBitmapImage> NewImageForOverwrite(int32_t Width, int32_t Height, int32_t BitCount, bool Rgb565,
                                                   const std::vector<RGBQUAD>& Colors, TBitmapHandleType Type) {
  return NewImageStorage(Width, Height, BitCount, Rgb565, Colors, Type, false);
}

const std::vector<RGBQUAD>& StandardPalette(int32_t BitCount) {
  static const std::vector<RGBQUAD> mono = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  static const std::vector<RGBQUAD> vga = [] {
    // Blue, green, red: the 16 colours of the VGA palette in their order.
    const uint8_t rgb[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::vector<RGBQUAD> v(16);
    for (int i = 0; i < 16; ++i) v[i] = RGBQUAD{rgb[i][2], rgb[i][1], rgb[i][0], 0};
    return v;
  }();
  static const std::vector<RGBQUAD> halftone = [] {
    std::vector<RGBQUAD> v(256);
    HPALETTE pal = CreateHalftonePalette(nullptr);
    PALETTEENTRY e[256] = {};
    UINT n = pal ? GetPaletteEntries(pal, 0, 256, e) : 0;
    if (pal) DeleteObject(pal);
    if (n == 0) {
      // Without the drawing layer's palette: a 6x6x6 cube, then greys.
      for (int i = 0; i < 216; ++i) {
        e[i].peRed = static_cast<BYTE>((i / 36) * 51);
        e[i].peGreen = static_cast<BYTE>(((i / 6) % 6) * 51);
        e[i].peBlue = static_cast<BYTE>((i % 6) * 51);
      }
      for (int i = 216; i < 256; ++i) {
        BYTE g = static_cast<BYTE>((i - 216) * 255 / 39);
        e[i].peRed = e[i].peGreen = e[i].peBlue = g;
      }
      n = 256;
    }
    v.resize(n);
    for (UINT i = 0; i < n; ++i) v[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
    return v;
  }();
  if (BitCount == 1) return mono;
  if (BitCount == 4) return vga;
  return halftone;
}

int32_t NearestColorIndex(const std::vector<RGBQUAD>& Colors, uint8_t R, uint8_t G, uint8_t B) {
  int32_t best = 0;
  int64_t bestD = INT64_MAX;
  for (size_t i = 0; i < Colors.size(); ++i) {
    int dr = Colors[i].rgbRed - R, dg = Colors[i].rgbGreen - G, db = Colors[i].rgbBlue - B;
    int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}

std::unique_ptr<TBitmapImage> ConvertImage(TBitmapImage& Source, int32_t BitCount, bool Rgb565,
                                           TBitmapHandleType Type) {
  Source.RefreshColors();
  const int32_t w = Source.Width, h = Source.Height;
  // The colour table of a palette target: the source's own when it fits
  // (raising keeps indices), else the standard palette of the depth.
  std::vector<RGBQUAD> colors;
  bool keepIndices = false;
  if (BitCount <= 8) {
    if (Source.BitCount <= 8 && Source.Colors.size() <= (size_t(1) << BitCount) && !Source.Colors.empty()) {
      colors = Source.Colors;
      keepIndices = true;
    } else {
      colors = StandardPalette(BitCount);
    }
  }
  const bool sameLayout = BitCount == Source.BitCount && (BitCount != 16 || Rgb565 == Source.Rgb565) &&
                          (BitCount > 8 || keepIndices);
  // A copy of the same layout overwrites every byte of every row, so its
  // storage need not be cleared first (a full-size write saved per Assign).
  auto out = sameLayout && !Source.Empty() ? NewImageForOverwrite(w, h, BitCount, Rgb565, colors, Type)
                                           : NewImage(w, h, BitCount, Rgb565, colors, Type);
  if (Source.Empty() || out->Empty()) return out;
  if (sameLayout) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(out->Row(y), Source.Row(y), static_cast<size_t>(out->Stride));
    return out;
  }
  // Memo of the last colour's index: photos have long runs of equal colours.
  uint32_t lastColor = 0xFFFFFFFFu;
  int32_t lastIndex = 0;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = out->Row(y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t px;
      unsigned srcIndex = 0;
      if (keepIndices) {
        const uint8_t* s = Source.Row(y);
        if (Source.BitCount == 8)
          srcIndex = s[x];
        else if (Source.BitCount == 4)
          srcIndex = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        else
          srcIndex = (s[x >> 3] >> (7 - (x & 7))) & 1;
        px = 0;
      } else {
        px = Source.PixelBGRA(x, y);
      }
      uint8_t b = static_cast<uint8_t>(px), g = static_cast<uint8_t>(px >> 8), r = static_cast<uint8_t>(px >> 16),
              a = static_cast<uint8_t>(px >> 24);
      switch (BitCount) {
        case 1:
        case 4:
        case 8: {
          unsigned idx;
          if (keepIndices) {
            idx = srcIndex;
          } else {
            uint32_t key = px & 0xFFFFFFu;
            if (key != lastColor) {
              lastColor = key;
              lastIndex = NearestColorIndex(colors, r, g, b);
            }
            idx = static_cast<unsigned>(lastIndex);
          }
          if (BitCount == 8) {
            row[x] = static_cast<uint8_t>(idx);
          } else if (BitCount == 4) {
            if (x & 1)
              row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | (idx & 15));
            else
              row[x >> 1] = static_cast<uint8_t>(idx << 4);
          } else if (idx & 1) {
            row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
          }
          break;
        }
        case 16: {
          unsigned v = Rgb565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          row[2 * x] = static_cast<uint8_t>(v);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = b;
          row[3 * x + 1] = g;
          row[3 * x + 2] = r;
          break;
        default:
          row[4 * x] = b;
          row[4 * x + 1] = g;
          row[4 * x + 2] = r;
          row[4 * x + 3] = Source.BitCount == 32 ? a : 0;
          break;
      }
    }
  }
  return out;
}

}  // namespace VclGraphics

// ---------------------------------------------------------------------------
// The bitmap's canvas: a memory DC with the bitmap's DIB section selected,
// made on first use and following the bitmap when its storage is replaced.

class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Owner) : FOwner(Owner) {}
  ~TBitmapCanvas() override { FreeContext(); }

  void FreeContext() {
    if (!FDC) return;
    HDC dc = FDC;
    SetHandle(HDC{});
    if (FOldBitmap) SelectObject(dc, FOldBitmap);
    if (FOldPalette) SelectPalette(dc, FOldPalette, TRUE);
    DeleteDC(dc);
    FDC = HDC{};
    FOldBitmap = HGDIOBJ{};
    FOldPalette = HPALETTE{};
  }

  // The storage changed: select the new DIB section into the existing DC.
  void Reselect() {
    if (!FDC) return;
    TBitmapImage& img = *FOwner->FImage;
    if (img.Dib) {
      HGDIOBJ old = SelectObject(FDC, img.Dib);
      if (!FOldBitmap) FOldBitmap = old;
    } else if (FOldBitmap) {
      SelectObject(FDC, FOldBitmap);
      FOldBitmap = HGDIOBJ{};
    }
  }

 protected:
  void CreateHandle() override {
    if (FDC) return;
    FDC = CreateCompatibleDC(nullptr);
    if (!FDC) throw EOutOfResources("Out of system resources");
    TBitmapImage& img = *FOwner->FImage;
    if (img.Dib) FOldBitmap = SelectObject(FDC, img.Dib);
    if (img.Palette) {
      FOldPalette = SelectPalette(FDC, img.Palette, TRUE);
      RealizePalette(FDC);
    }
    SetHandle(FDC);
  }

 private:
  TBitmap* FOwner;
  HDC FDC{};
  HGDIOBJ FOldBitmap{};
  HPALETTE FOldPalette{};
};

// ---------------------------------------------------------------------------
// TBitmap

namespace VclGraphicsBitmap {

// Fills every pixel of rows [y0, y1) from column x0 on with white.
void FillWhite(TBitmapImage& img, int32_t x0, int32_t y0, int32_t y1) {
  if (img.Empty() || x0 >= img.Width || y0 >= y1) return;
  unsigned white = 0;
  if (img.BitCount <= 8) white = static_cast<unsigned>(VclGraphics::NearestColorIndex(img.Colors, 255, 255, 255));
  // Whole bytes per pixel: one fill per row.
  if (img.BitCount == 8 || img.BitCount == 24 || img.BitCount == 16 || img.BitCount == 32) {
    const size_t bytes = static_cast<size_t>(img.BitCount / 8);
    const size_t from = static_cast<size_t>(x0) * bytes, to = static_cast<size_t>(img.Width) * bytes;
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* row = img.Row(y);
      if (img.BitCount == 8) {
        std::memset(row + from, static_cast<int>(white), to - from);
      } else if (img.BitCount == 24) {
        std::memset(row + from, 0xFF, to - from);
      } else if (img.BitCount == 16) {
        const uint16_t px = img.Rgb565 ? 0xFFFF : 0x7FFF;
        for (size_t x = from; x < to; x += 2) std::memcpy(row + x, &px, 2);
      } else {
        const uint32_t px = 0x00FFFFFFu;  // blue, green, red white; the fourth byte 0
        for (size_t x = from; x < to; x += 4) std::memcpy(row + x, &px, 4);
      }
    }
    return;
  }
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = img.Row(y);
    for (int32_t x = x0; x < img.Width; ++x) {
      switch (img.BitCount) {
        case 1:
          if (white & 1)
            row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
          else
            row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
          break;
        case 4:
          if (x & 1)
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | white);
          else
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (white << 4));
          break;
        case 8: row[x] = static_cast<uint8_t>(white); break;
        case 16:
          row[2 * x] = 0xFF;
          row[2 * x + 1] = img.Rgb565 ? 0xFF : 0x7F;
          break;
        case 24: row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0xFF; break;
        default:
          row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0xFF;
          row[4 * x + 3] = 0;
          break;
      }
    }
  }
}

// Copies the columns [0, w) of rows [0, h) between images of one depth.
void CopyOverlap(const TBitmapImage& from, TBitmapImage& to) {
  int32_t w = std::min(from.Width, to.Width), h = std::min(from.Height, to.Height);
  if (from.Empty() || to.Empty() || w <= 0 || h <= 0) return;
  size_t bytes = static_cast<size_t>((static_cast<int64_t>(w) * to.BitCount + 7) / 8);
  for (int32_t y = 0; y < h; ++y) std::memcpy(to.Row(y), from.Row(y), bytes);
  // A partial last byte of 1- and 4-bit rows carries pixels beyond w: whiten them.
  if ((static_cast<int64_t>(w) * to.BitCount) % 8 != 0) FillWhite(to, w, 0, h);
}

// Clipboard formats a bitmap exchanges: a device bitmap or a packed DIB,
// both handed over as a packed DIB block.
constexpr TClipboardFormat kClipboardBitmap = 2;
constexpr TClipboardFormat kClipboardDib = 8;

}  // namespace VclGraphicsBitmap

TBitmap::TBitmap() : FImage(std::make_unique<TBitmapImage>()) {}

TBitmap::~TBitmap() {
  FCanvas.reset();
  FImage.reset();
}

void TBitmap::NewImage(std::unique_ptr<TBitmapImage> Image) {
  if (!Image) Image = std::make_unique<TBitmapImage>();
  std::unique_ptr<TBitmapImage> old = std::move(FImage);
  FImage = std::move(Image);
  if (FCanvas) {
    // Let go of the old DIB section before it is deleted.
    FCanvas->FreeContext();
  }
  old.reset();
  Changed(this);
}

bool TBitmap::Empty() const { return FImage->Width == 0 || FImage->Height == 0; }
int32_t TBitmap::Width() const { return FImage->Width; }
int32_t TBitmap::Height() const { return FImage->Height; }
void TBitmap::SetWidth(int32_t Value) { SetSize(Value, FImage->Height); }
void TBitmap::SetHeight(int32_t Value) { SetSize(FImage->Width, Value); }

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FImage->Width && AHeight == FImage->Height) return;
  TBitmapImage& cur = *FImage;
  cur.RefreshColors();
  int32_t bits = cur.BitCount ? cur.BitCount : 32;
  // Every pixel is written below (kept or white); the zero fill is needed
  // only where a row's last byte holds pixels beyond the width.
  const bool wholeBytes = bits >= 8;
  auto img = wholeBytes ? VclGraphics::NewImageForOverwrite(AWidth, AHeight, bits, cur.Rgb565, cur.Colors, cur.HandleType)
                        : VclGraphics::NewImage(AWidth, AHeight, bits, cur.Rgb565, cur.Colors, cur.HandleType);
  if (!img->Empty()) {
    VclGraphicsBitmap::CopyOverlap(cur, *img);
    int32_t keepW = cur.Empty() ? 0 : std::min(cur.Width, AWidth);
    int32_t keepH = cur.Empty() ? 0 : std::min(cur.Height, AHeight);
    VclGraphicsBitmap::FillWhite(*img, keepW, 0, keepH);
    VclGraphicsBitmap::FillWhite(*img, 0, keepH, AHeight);
  }
  NewImage(std::move(img));
}

void TBitmap::SetSizeForOverwrite(int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  TBitmapImage& cur = *FImage;
  const int32_t bits = cur.BitCount ? cur.BitCount : 32;
  if (bits < 8) {
    SetSize(AWidth, AHeight);
    return;
  }
  if (AWidth == cur.Width && AHeight == cur.Height) return;
  cur.RefreshColors();
  NewImage(VclGraphics::NewImageForOverwrite(AWidth, AHeight, bits, cur.Rgb565, cur.Colors, cur.HandleType));
}

HPALETTE TBitmap::Palette() {
  TBitmapImage& img = *FImage;
  if (!img.Palette && img.BitCount <= 8 && img.BitCount > 0 && !img.Empty()) {
    img.RefreshColors();
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(img.Colors.size());
    for (size_t k = 0; k < img.Colors.size(); ++k) {
      lp->palPalEntry[k].peRed = img.Colors[k].rgbRed;
      lp->palPalEntry[k].peGreen = img.Colors[k].rgbGreen;
      lp->palPalEntry[k].peBlue = img.Colors[k].rgbBlue;
      lp->palPalEntry[k].peFlags = 0;
    }
    img.Palette = CreatePalette(lp);
  }
  return img.Palette;
}

void TBitmap::SetPalette(HPALETTE Value) {
  TBitmapImage& img = *FImage;
  if (Value == img.Palette) return;
  if (FCanvas) FCanvas->FreeContext();
  if (img.Palette) DeleteObject(img.Palette);
  img.Palette = Value;
  if (Value && img.BitCount <= 8 && img.Dib) {
    // The palette's colours become the colour table of a palette image.
    PALETTEENTRY e[256];
    UINT n = GetPaletteEntries(Value, 0, 1u << img.BitCount, e);
    if (n > img.Colors.size()) img.Colors.resize(n);
    for (UINT k = 0; k < n; ++k) img.Colors[k] = RGBQUAD{e[k].peBlue, e[k].peGreen, e[k].peRed, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, img.Dib);
    SetDIBColorTable(dc, 0, static_cast<UINT>(img.Colors.size()), img.Colors.data());
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  Changed(this);
}

HPALETTE TBitmap::ReleasePalette() {
  HPALETTE p = Palette();
  if (FCanvas) FCanvas->FreeContext();
  FImage->Palette = HPALETTE{};
  return p;
}

void TBitmap::LoadFromStream(TStream* Stream) {
  auto img = VclGraphics::ReadBmp(Stream);
  img->HandleType = bmDIB;
  NewImage(std::move(img));
}

void TBitmap::SaveToStream(TStream* Stream) { VclGraphics::WriteBmp(*FImage, Stream, true); }

void TBitmap::LoadFromResourceName(HINSTANCE Instance, const std::string& ResName) {
  HRSRC r = FindResource(Instance, ResName, RT_BITMAP);
  if (!r) throw EResNotFound(Format("Resource %s not found", {ResName}));
  auto img = VclGraphics::ReadBmpMemory(LockResource(r), SizeofResource(Instance, r));
  img->HandleType = bmDIB;
  NewImage(std::move(img));
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) {
  if (AFormat != VclGraphicsBitmap::kClipboardDib && AFormat != VclGraphicsBitmap::kClipboardBitmap) throw EInvalidGraphic("Unsupported clipboard format");
  auto img = VclGraphics::ReadBmpMemory(AData.data(), AData.size());
  img->HandleType = bmDIB;
  NewImage(std::move(img));
  // The colour table of the DIB carries the colours; a palette handed along
  // is not needed.
  (void)APalette;
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  TMemoryStream ms;
  VclGraphics::WriteBmp(*FImage, &ms, false);
  AData.assign(static_cast<uint8_t*>(ms.Memory()), static_cast<uint8_t*>(ms.Memory()) + ms.Size());
  AFormat = VclGraphicsBitmap::kClipboardDib;
  APalette = HPALETTE{};
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TBitmapCanvas>(this);
    FCanvas->OnChange = [this](TObject*) { Changed(this); };
  }
  return FCanvas.get();
}

bool TBitmap::HandleAllocated() const { return FImage->Dib != HBITMAP{}; }

HBITMAP TBitmap::Handle() { return FImage->Dib; }

void TBitmap::SetHandle(HBITMAP Value) {
  if (Value == FImage->Dib) return;
  if (!Value) {
    NewImage(std::make_unique<TBitmapImage>());
    return;
  }
  DIBSECTION ds;
  int got = GetObject(Value, sizeof ds, &ds);
  std::unique_ptr<TBitmapImage> img;
  if (got == static_cast<int>(sizeof ds) && ds.dsBm.bmBits && ds.dsBmih.biHeight > 0 &&
      (ds.dsBmih.biBitCount == 1 || ds.dsBmih.biBitCount == 4 || ds.dsBmih.biBitCount == 8 ||
       ds.dsBmih.biBitCount == 16 || ds.dsBmih.biBitCount == 24 || ds.dsBmih.biBitCount == 32) &&
      (ds.dsBmih.biCompression == BI_RGB ||
       (ds.dsBmih.biBitCount == 16 && ds.dsBmih.biCompression == BI_BITFIELDS && ds.dsBitfields[0] == 0xF800 &&
        ds.dsBitfields[1] == 0x07E0 && ds.dsBitfields[2] == 0x1F))) {
    // A bottom-up DIB section in one of our layouts: adopt it as it is.
    img = std::make_unique<TBitmapImage>();
    img->Width = ds.dsBm.bmWidth;
    img->Height = ds.dsBm.bmHeight;
    img->BitCount = ds.dsBmih.biBitCount;
    img->Rgb565 = ds.dsBmih.biCompression == BI_BITFIELDS;
    img->Dib = Value;
    img->Bits = static_cast<uint8_t*>(ds.dsBm.bmBits);
    img->Stride = VclGraphics::BytesPerRow(img->Width, img->BitCount);
    img->HandleType = bmDIB;
    if (img->BitCount <= 8) {
      size_t n = ds.dsBmih.biClrUsed ? ds.dsBmih.biClrUsed : (size_t(1) << img->BitCount);
      img->Colors.resize(std::min<size_t>(n, size_t(1) << img->BitCount));
      img->RefreshColors();
    }
  } else {
    // Any other bitmap: its pixels are read into a 32-bit image, then it goes.
    BITMAP bm;
    if (GetObject(Value, sizeof bm, &bm) <= 0) throw EInvalidGraphic("Invalid bitmap handle");
    img = VclGraphics::NewImage(bm.bmWidth, std::abs(bm.bmHeight), 32, false, {}, bmDDB);
    if (!img->Empty()) {
      BITMAPINFO256 bmi{};
      bmi.bmiHeader.biSize = 40;
      bmi.bmiHeader.biWidth = img->Width;
      bmi.bmiHeader.biHeight = img->Height;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      HDC dc = CreateCompatibleDC(nullptr);
      GetDIBits(dc, Value, 0, static_cast<UINT>(img->Height), img->Bits, reinterpret_cast<BITMAPINFO*>(&bmi),
                DIB_RGB_COLORS);
      DeleteDC(dc);
    }
    DeleteObject(Value);
  }
  NewImage(std::move(img));
}

HBITMAP TBitmap::ReleaseHandle() {
  TBitmapImage& cur = *FImage;
  if (!cur.Dib) return HBITMAP{};
  // The caller takes the DIB section; the bitmap keeps a copy of the pixels.
  auto copy = VclGraphics::ConvertImage(cur, cur.BitCount, cur.Rgb565, cur.HandleType);
  if (FCanvas) FCanvas->FreeContext();
  HBITMAP h = cur.Dib;
  cur.Dib = HBITMAP{};
  cur.Bits = nullptr;
  FImage = std::move(copy);
  return h;
}

TBitmapHandleType TBitmap::HandleType() const { return FImage->HandleType; }

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == FImage->HandleType) return;
  if (Value == bmDIB || FImage->BitCount == 32 || FImage->BitCount == 0) {
    // A device bitmap already is a DIB section of the screen's depth.
    FImage->HandleType = Value;
    Changed(this);
    return;
  }
  ConvertTo(32, false, bmDDB);
}

TPixelFormat TBitmap::PixelFormat() const { return FImage->PixelFormat(); }

void TBitmap::ConvertTo(int32_t BitCount, bool Rgb565, TBitmapHandleType Type) {
  if (FImage->Empty()) {
    FImage->BitCount = BitCount;
    FImage->Rgb565 = BitCount == 16 && Rgb565;
    FImage->HandleType = Type;
    FImage->Colors = BitCount <= 8 ? VclGraphics::StandardPalette(BitCount) : std::vector<RGBQUAD>{};
    if (FImage->Palette) {
      DeleteObject(FImage->Palette);
      FImage->Palette = HPALETTE{};
    }
    Changed(this);
    return;
  }
  NewImage(VclGraphics::ConvertImage(*FImage, BitCount, Rgb565, Type));
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == PixelFormat() && FImage->BitCount != 0) return;
  switch (Value) {
    case pfDevice: SetHandleType(bmDDB); if (FImage->BitCount == 0) ConvertTo(32, false, bmDDB); return;
    case pf1bit: ConvertTo(1, false, bmDIB); return;
    case pf4bit: ConvertTo(4, false, bmDIB); return;
    case pf8bit: ConvertTo(8, false, bmDIB); return;
    case pf15bit: ConvertTo(16, false, bmDIB); return;
    case pf16bit: ConvertTo(16, true, bmDIB); return;
    case pf24bit: ConvertTo(24, false, bmDIB); return;
    case pf32bit: ConvertTo(32, false, bmDIB); return;
    default: throw EInvalidGraphicOperation("Invalid pixel format");
  }
}

void* TBitmap::ScanLine(int32_t Row) {
  if (Row < 0 || Row >= FImage->Height || FImage->Empty())
    throw EInvalidGraphicOperation("Scan line index out of range");
  GdiFlush();
  // Row access makes a device bitmap a DIB, as the framework does.
  FImage->HandleType = bmDIB;
  return FImage->Row(Row);
}

bool TBitmap::Monochrome() const {
  const TBitmapImage& img = *FImage;
  if (img.BitCount != 1 || img.Colors.size() != 2) return false;
  auto isGrey = [](const RGBQUAD& c, uint8_t v) { return c.rgbRed == v && c.rgbGreen == v && c.rgbBlue == v; };
  return isGrey(img.Colors[0], 0) && isGrey(img.Colors[1], 255);
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == Monochrome()) return;
  if (Value)
    ConvertTo(1, false, FImage->HandleType);
  else
    ConvertTo(32, false, bmDDB);
}

HBITMAP TBitmap::MaskHandle() {
  if (!FImage->Mask && !FImage->Empty()) Mask(TransparentColor());
  return FImage->Mask;
}

void TBitmap::SetMaskHandle(HBITMAP Value) {
  if (Value == FImage->Mask) return;
  if (FImage->Mask) DeleteObject(FImage->Mask);
  FImage->Mask = Value;
}

HBITMAP TBitmap::ReleaseMaskHandle() {
  HBITMAP m = MaskHandle();
  FImage->Mask = HBITMAP{};
  return m;
}

void TBitmap::Mask(TColor TransparentColor) {
  TBitmapImage& img = *FImage;
  if (img.Empty()) return;
  img.RefreshColors();
  auto mask = VclGraphics::NewImage(img.Width, img.Height, 1, false, VclGraphics::StandardPalette(1), bmDIB);
  COLORREF c = static_cast<COLORREF>(ColorToRGB(TransparentColor));
  uint32_t key = GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16);
  for (int32_t y = 0; y < img.Height; ++y) {
    uint8_t* row = mask->Row(y);
    for (int32_t x = 0; x < img.Width; ++x)
      if ((img.PixelBGRA(x, y) & 0xFFFFFFu) == key) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
  }
  if (img.Mask) DeleteObject(img.Mask);
  img.Mask = mask->Dib;
  mask->Dib = HBITMAP{};
  mask->Bits = nullptr;
}

TColor TBitmap::TransparentColor() {
  if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (FImage->Empty()) return clDefault;
  FImage->RefreshColors();
  uint32_t px = FImage->PixelBGRA(0, FImage->Height - 1);
  return static_cast<TColor>(RGB(static_cast<BYTE>(px >> 16), static_cast<BYTE>(px >> 8), static_cast<BYTE>(px)));
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  if (FImage->Mask) {
    DeleteObject(FImage->Mask);
    FImage->Mask = HBITMAP{};
  }
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == FTransparentMode) return;
  if (Value == tmAuto)
    SetTransparentColor(clDefault);
  else
    SetTransparentColor(TransparentColor());
}

void TBitmap::Dormant() {
  // The pixels live in the DIB section; what can go is the DC, the palette
  // handle and the mask (all made again on demand).
  if (FCanvas) FCanvas->FreeContext();
  if (FImage->Palette) {
    DeleteObject(FImage->Palette);
    FImage->Palette = HPALETTE{};
  }
  if (FImage->Mask) {
    DeleteObject(FImage->Mask);
    FImage->Mask = HBITMAP{};
  }
}

void TBitmap::FreeImage() {
  // There is no separate memory image to drop: the DIB section is the image.
}

void TBitmap::Changed(TObject* Sender) {
  if (FImage && FImage->Mask && Sender == this) {
    DeleteObject(FImage->Mask);
    FImage->Mask = HBITMAP{};
  }
  TGraphic::Changed(Sender);
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty() || !ACanvas) return;
  HDC dest = ACanvas->Handle();
  HDC src = Canvas()->Handle();
  HPALETTE oldPal{};
  if (FImage->Palette && !IgnorePalette) {
    oldPal = SelectPalette(dest, FImage->Palette, TRUE);
    RealizePalette(dest);
  }
  int oldMode = SetStretchBltMode(dest, Monochrome() ? BLACKONWHITE : COLORONCOLOR);
  if (Transparent()) {
    TransparentBlt(dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, Width(), Height(),
                   static_cast<UINT>(ColorToRGB(TransparentColor())));
  } else {
    StretchBlt(dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, Width(), Height(),
               static_cast<DWORD>(ACanvas->CopyMode));
  }
  if (oldMode) SetStretchBltMode(dest, oldMode);
  if (oldPal) SelectPalette(dest, oldPal, TRUE);
}

void TBitmap::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    NewImage(std::make_unique<TBitmapImage>());
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    TBitmapImage& src = *b->FImage;
    std::unique_ptr<TBitmapImage> img;
    if (src.Empty()) {
      src.RefreshColors();
      img = VclGraphics::NewImage(src.Width, src.Height, src.BitCount, src.Rgb565, src.Colors, src.HandleType);
    } else {
      img = VclGraphics::ConvertImage(src, src.BitCount, src.Rgb565, src.HandleType);
    }
    FTransparent = b->FTransparent;
    FTransparentColor = b->FTransparentColor;
    FTransparentMode = b->FTransparentMode;
    IgnorePalette = b->IgnorePalette;
    NewImage(std::move(img));
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    Assign(p->Graphic());
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    // A picture class that knows how to become a bitmap does it itself (a
    // JPEG gives its decoded pixels); any other picture is drawn onto a white
    // device bitmap of its size.
    static thread_local TGraphic* converting = nullptr;
    if (converting != g) {
      TGraphic* outer = converting;
      converting = g;
      try {
        g->AssignTo(this);
        converting = outer;
        return;
      } catch (const EConvertError&) {
        converting = outer;
      } catch (...) {
        converting = outer;
        throw;
      }
    }
    auto img = VclGraphics::NewImage(g->Width(), g->Height(), 32, false, {}, bmDDB);
    VclGraphicsBitmap::FillWhite(*img, 0, 0, img->Height);
    NewImage(std::move(img));
    if (!Empty()) Canvas()->Draw(0, 0, g);
    return;
  }
  TGraphic::Assign(Source);
}

void TBitmap::AssignTo(TPersistent* Dest) { TGraphic::AssignTo(Dest); }

TBitmap* AllocPatternBitmap(TColor BkColor, TColor FgColor) {
  static std::map<std::pair<TColor, TColor>, std::unique_ptr<TBitmap>> patterns;
  std::unique_ptr<TBitmap>& b = patterns[{BkColor, FgColor}];
  if (!b) {
    b = std::make_unique<TBitmap>();
    b->SetSize(8, 8);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) b->Canvas()->SetPixels(x, y, (x + y) % 2 ? FgColor : BkColor);
  }
  return b.get();
}
