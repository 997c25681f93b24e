// Transfers onto a destination that the world transform turns, shears or
// mirrors across a diagonal: drawn directly and played from an enhanced
// metafile, each is the unturned picture turned, and the work stays within
// what meets the clip however large the destination.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Math.h"
#include "platform/winapi/GdiInternal.h"
#include "tests/winapi/GdiTestSupport.h"

using gditest::Surface;

namespace gdi_blt_transform_test {

constexpr int kSize = 128;
// The destination rectangle of every transfer, in logical units: 40 x 32
// at the origin, each source pixel an 8 x 8 cell of it (4 x 4 when the
// source is the 40 x 32 picture shrunk to 20 x 16).
constexpr int kW = 40, kH = 32;

// Five columns and four rows of colours, none of them white.
uint32_t CellColor(int cx, int cy) {
  return 0x00102030u + static_cast<uint32_t>(cx) * 0x00300000u + static_cast<uint32_t>(cy) * 0x00003C00u +
         static_cast<uint32_t>((cx * 7 + cy * 3) % 5) * 0x20u;
}

// A top-down 32-bit DIB of w x h whose pixel (x, y) is the cell of
// (x * 5 / w, y * 4 / h); with Grain, neighbouring pixels differ a little
// (so that a footprint's mean or combination is none of its pixels).
struct Dib {
  BITMAPINFO256 Info{};
  std::vector<uint32_t> Bits;
  Dib(int w, int h, bool grain = false) : Bits(static_cast<size_t>(w) * h) {
    Info.bmiHeader.biWidth = w;
    Info.bmiHeader.biHeight = -h;
    Info.bmiHeader.biBitCount = 32;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        Bits[static_cast<size_t>(y) * w + x] =
            CellColor(x * 5 / w, y * 4 / h) ^ (grain ? ((x + y) % 2) * 0x0C0A08u + (x % 3 == 0) * 0x010203u : 0);
  }
  const BITMAPINFO* Bmi() const { return reinterpret_cast<const BITMAPINFO*>(&Info); }
};

// The same pixels selected into a memory DC.
struct SourceDC {
  HDC Dc;
  HBITMAP Bmp;
  HGDIOBJ Old;
  explicit SourceDC(const Dib& d) {
    void* bits = nullptr;
    Dc = CreateCompatibleDC(nullptr);
    Bmp = CreateDIBSection(Dc, d.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    std::memcpy(bits, d.Bits.data(), d.Bits.size() * 4);
    Old = SelectObject(Dc, Bmp);
  }
  ~SourceDC() {
    SelectObject(Dc, Old);
    DeleteObject(Bmp);
    DeleteDC(Dc);
  }
};

struct Transfer {
  const char* Name;
  std::function<void(HDC)> Draw;
  bool Recordable;  // the recorder keeps everything the call draws
  bool Shrinks;     // samples footprints: compared only where pixels land on pixels
};

const std::vector<Transfer>& Transfers() {
  static const Dib small(5, 4), whole(kW, kH);
  static const std::vector<Transfer> t = {
      {"StretchDIBits",
       [](HDC dc) {
         StretchDIBits(dc, 0, 0, kW, kH, 0, 0, 5, 4, small.Bits.data(), small.Bmi(), DIB_RGB_COLORS, SRCCOPY);
       },
       true, false},
      {"SetDIBitsToDevice",
       [](HDC dc) { SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, whole.Bits.data(), whole.Bmi(), DIB_RGB_COLORS); },
       true, false},
      {"StretchBlt",
       [](HDC dc) {
         SourceDC s(small);
         StretchBlt(dc, 0, 0, kW, kH, s.Dc, 0, 0, 5, 4, SRCCOPY);
       },
       true, false},
      {"BitBlt, inverting the destination",
       [](HDC dc) {
         SourceDC s(whole);
         BitBlt(dc, 0, 0, kW, kH, s.Dc, 0, 0, SRCINVERT);
       },
       true, false},
      {"MaskBlt, a checker of the cells inverting the destination",
       [](HDC dc) {
         SourceDC s(whole);
         // Rows of a monochrome bitmap are whole 16-bit words: 6 bytes for 40 pixels.
         constexpr int kStride = 6;
         std::vector<uint8_t> maskBits(static_cast<size_t>(kStride * kH), 0);
         for (int y = 0; y < kH; ++y)
           for (int x = 0; x < kW; ++x)
             if ((x / 8 + y / 8) % 2 == 0)
               maskBits[static_cast<size_t>(y * kStride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
         HBITMAP mask = CreateBitmap(kW, kH, 1, 1, maskBits.data());
         MaskBlt(dc, 0, 0, kW, kH, s.Dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, DSTINVERT));
         DeleteObject(mask);
       },
       false, false},
      {"AlphaBlend at half strength",
       [](HDC dc) {
         SourceDC s(small);
         AlphaBlend(dc, 0, 0, kW, kH, s.Dc, 0, 0, 5, 4, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0});
       },
       true, false},
      {"TransparentBlt keying one cell out",
       [](HDC dc) {
         SourceDC s(small);
         const uint32_t key = CellColor(2, 1);
         TransparentBlt(dc, 0, 0, kW, kH, s.Dc, 0, 0, 5, 4, RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF));
       },
       true, false},
      {"PatBlt",
       [](HDC dc) {
         HBRUSH b = CreateSolidBrush(RGB(20, 140, 60));
         HGDIOBJ old = SelectObject(dc, b);
         PatBlt(dc, 0, 0, kW, kH, PATCOPY);
         SelectObject(dc, old);
         DeleteObject(b);
       },
       true, false},
      {"StretchDIBits shrinking, HALFTONE",
       [](HDC dc) {
         SetStretchBltMode(dc, HALFTONE);
         const Dib fine(2 * kW, 2 * kH, true);
         StretchDIBits(dc, 0, 0, kW, kH, 0, 0, 2 * kW, 2 * kH, fine.Bits.data(), fine.Bmi(), DIB_RGB_COLORS, SRCCOPY);
       },
       true, true},
      {"StretchBlt shrinking, BLACKONWHITE",
       [](HDC dc) {
         SetStretchBltMode(dc, BLACKONWHITE);
         SourceDC s(Dib(3 * kW, 3 * kH, true));
         StretchBlt(dc, 0, 0, kW, kH, s.Dc, 0, 0, 3 * kW, 3 * kH, SRCCOPY);
       },
       true, true},
  };
  return t;
}

struct Turn {
  const char* Name;
  XFORM X;
  // Every pixel centre lands on a pixel centre: the pictures agree pixel
  // for pixel. Otherwise pixels whose centres come from within a hair of
  // a cell's edge may take either cell.
  bool Exact;
};

const std::vector<Turn>& Turns() {
  const float c = static_cast<float>(std::sqrt(0.5));
  static const std::vector<Turn> t = {
      {"none", XFORM{1, 0, 0, 1, 20, 30}, true},
      {"45 degrees", XFORM{c, c, -c, c, 64, 10}, false},
      {"90 degrees", XFORM{0, 1, -1, 0, 80, 20}, true},
      {"shear", XFORM{1, 0, 0.5f, 1, 10, 20}, false},
      {"mirror across the diagonal", XFORM{0, 1, 1, 0, 30, 40}, true},
  };
  return t;
}

// Logical point of target point (x, y) under the transform.
void Unturn(const XFORM& t, double x, double y, double& lx, double& ly) {
  const double det = static_cast<double>(t.eM11) * t.eM22 - static_cast<double>(t.eM12) * t.eM21;
  const double px = x - t.eDx, py = y - t.eDy;
  lx = (px * t.eM22 - py * t.eM21) / det;
  ly = (py * t.eM11 - px * t.eM12) / det;
}

// Where the turned picture differs from the unturned one turned: each
// pixel of Turned whose centre comes from inside the destination shows the
// pixel of Flat it comes from, every other pixel is white. With Exact
// false, pixels whose centres come from within 0.01 of a cell's edge are
// let pass. "" when they agree, else the count and the first difference.
std::string Compare(const Surface& turned, const Surface& flat, const XFORM& t, bool exact, int cell) {
  int bad = 0;
  std::string first;
  auto nearEdge = [cell](double v, int size) {
    const double r = std::fmod(v, cell);
    return std::fabs(v) < 0.01 || std::fabs(v - size) < 0.01 || r < 0.01 || r > cell - 0.01;
  };
  for (int y = 0; y < turned.H; ++y)
    for (int x = 0; x < turned.W; ++x) {
      double lx, ly;
      Unturn(t, x + 0.5, y + 0.5, lx, ly);
      const bool inside = lx >= 0 && lx < kW && ly >= 0 && ly < kH;
      const uint32_t want =
          inside ? flat.At(static_cast<int>(std::floor(lx)), static_cast<int>(std::floor(ly))) & 0xFFFFFF : 0xFFFFFF;
      const uint32_t got = turned.At(x, y) & 0xFFFFFF;
      if (got == want || (!exact && (nearEdge(lx, kW) || nearEdge(ly, kH)))) continue;
      if (bad++ == 0)
        first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") from (" + std::to_string(lx) + ", " +
                std::to_string(ly) + "): " + std::to_string(got) + " instead of " + std::to_string(want);
    }
  return bad ? std::to_string(bad) + " pixels differ, first " + first : std::string();
}

// Draws with the world transform set, directly or recorded and played.
void DrawTurned(Surface& s, const Transfer& f, const XFORM& x, bool played) {
  if (!played) {
    SetGraphicsMode(s.Dc, GM_ADVANCED);
    SetWorldTransform(s.Dc, &x);
    f.Draw(s.Dc);
    return;
  }
  // The recorder writes the transform and the transfer only: the picture
  // has no graphics-mode record, and plays as pictures without one do.
  const RECT frame(0, 0, MulDiv(kSize, 2540, 96), MulDiv(kSize, 2540, 96));
  HDC rec = CreateEnhMetaFile(nullptr, nullptr, &frame, nullptr);
  SetGraphicsMode(rec, GM_ADVANCED);
  SetWorldTransform(rec, &x);
  f.Draw(rec);
  HENHMETAFILE e = CloseEnhMetaFile(rec);
  const RECT rc(0, 0, kSize, kSize);
  EXPECT_TRUE(PlayEnhMetaFile(s.Dc, e, &rc));
  DeleteEnhMetaFile(e);
}

int Painted(const Surface& s) {
  int n = 0;
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) n += (s.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}


TEST(GdiBltTransform, TransfersUnderATurnedWorldAreTheUnturnedPictureTurned) {
  for (const Transfer& f : Transfers()) {
    Surface flat(kSize, kSize);
    f.Draw(flat.Dc);
    ASSERT_GT(Painted(flat), kW * kH / 2) << f.Name;
    for (const Turn& turn : Turns())
      for (bool played : {false, true}) {
        if (played && !f.Recordable) continue;
        if (f.Shrinks && !turn.Exact) continue;
        SCOPED_TRACE(std::string(f.Name) + ", " + turn.Name + (played ? ", played" : ", drawn"));
        Surface turned(kSize, kSize);
        DrawTurned(turned, f, turn.X, played);
        EXPECT_EQ(Compare(turned, flat, turn.X, turn.Exact, 8), "");
      }
  }
}

TEST(GdiBltTransform, ATurnedTransferStaysInsideTheClip) {
  // A clip of two rectangles: the turned picture shows there and nowhere else.
  for (const Transfer& f : Transfers()) {
    if (f.Shrinks) continue;
    SCOPED_TRACE(f.Name);
    const XFORM x = Turns()[1].X;
    Surface whole(kSize, kSize), clipped(kSize, kSize);
    DrawTurned(whole, f, x, false);
    HRGN a = CreateRectRgn(40, 0, 60, kSize), b = CreateRectRgn(0, 30, kSize, 35);
    CombineRgn(a, a, b, RGN_OR);
    SelectClipRgn(clipped.Dc, a);
    DrawTurned(clipped, f, x, false);
    int inside = 0;
    for (int y = 0; y < kSize; ++y)
      for (int px = 0; px < kSize; ++px) {
        const bool in = (px >= 40 && px < 60) || (y >= 30 && y < 35);
        const uint32_t want = in ? whole.At(px, y) & 0xFFFFFF : 0xFFFFFF;
        ASSERT_EQ(clipped.At(px, y) & 0xFFFFFF, want) << px << ", " << y;
        inside += in && want != 0xFFFFFF;
      }
    EXPECT_GT(inside, 100);
    DeleteObject(a);
    DeleteObject(b);
  }
}

TEST(GdiBltTransform, AHugeTurnedDestinationCostsWhatMeetsTheClip) {
  // A bitmap stretched to 10^4 x 10^4 pixels, turned by 45 degrees about
  // the surface, covers every pixel of a 64 x 64 surface: the pixels worked
  // out are those of the surface, not of the destination.
  constexpr int kSurface = 64, kHuge = 10000;
  const Dib src(256, 256);
  const float c = static_cast<float>(std::sqrt(0.5));
  const XFORM x{c, c, -c, c, 32, 32 - kHuge * c};
  struct Case {
    const char* Name;
    std::function<void(HDC)> Draw;
  };
  const Case cases[] = {
      {"StretchDIBits",
       [&](HDC dc) {
         StretchDIBits(dc, 0, 0, kHuge, kHuge, 0, 0, 256, 256, src.Bits.data(), src.Bmi(), DIB_RGB_COLORS, SRCCOPY);
       }},
      {"StretchBlt with a raster operation",
       [&](HDC dc) {
         SourceDC s(src);
         StretchBlt(dc, 0, 0, kHuge, kHuge, s.Dc, 0, 0, 256, 256, SRCINVERT);
       }},
      {"AlphaBlend",
       [&](HDC dc) {
         SourceDC s(src);
         AlphaBlend(dc, 0, 0, kHuge, kHuge, s.Dc, 0, 0, 256, 256, BLENDFUNCTION{AC_SRC_OVER, 0, 200, 0});
       }},
      {"TransparentBlt",
       [&](HDC dc) {
         SourceDC s(src);
         TransparentBlt(dc, 0, 0, kHuge, kHuge, s.Dc, 0, 0, 256, 256, RGB(255, 255, 255));
       }},
      {"PatBlt", [&](HDC dc) { PatBlt(dc, 0, 0, kHuge, kHuge, BLACKNESS); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Surface s(kSurface, kSurface);
    SetGraphicsMode(s.Dc, GM_ADVANCED);
    SetWorldTransform(s.Dc, &x);
    gdi::ShapeWorkDone = {};
    k.Draw(s.Dc);
    const gdi::ShapeWork work = gdi::ShapeWorkDone;
    EXPECT_EQ(Painted(s), kSurface * kSurface);
    EXPECT_LE(work.Rows, 2u * kSurface);
    EXPECT_LE(work.Pixels, 2u * kSurface * kSurface);
  }
}

TEST(GdiBltTransform, ASourceTurnedByItsOwnMappingIsRefused) {
  // A source rectangle is read from the source's pixels as they lie; under
  // a turning source mapping there is none, and the transfer fails.
  const Dib src(5, 4);
  SourceDC s(src);
  SetGraphicsMode(s.Dc, GM_ADVANCED);
  const float c = static_cast<float>(std::sqrt(0.5));
  const XFORM x{c, c, -c, c, 0, 0};
  SetWorldTransform(s.Dc, &x);
  Surface d(kSize, kSize);
  EXPECT_FALSE(StretchBlt(d.Dc, 0, 0, kW, kH, s.Dc, 0, 0, 5, 4, SRCCOPY));
  EXPECT_FALSE(AlphaBlend(d.Dc, 0, 0, kW, kH, s.Dc, 0, 0, 5, 4, BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0}));
  EXPECT_FALSE(TransparentBlt(d.Dc, 0, 0, kW, kH, s.Dc, 0, 0, 5, 4, 0));
  EXPECT_EQ(Painted(d), 0);
}

}  // namespace gdi_blt_transform_test
