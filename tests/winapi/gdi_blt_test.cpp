// Transfers: every ternary raster operation, colour/monochrome conversion,
// stretch modes, masks, transparency, alpha blending and gradients.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/winapi/GdiTestSupport.h"

using gditest::Join;
using gditest::Px;
using gditest::Surface;

namespace {

// The ternary operation by its definition: bit (P*4 + S*2 + D) of the code
// is the result for that combination, bit by bit.
uint32_t ByDefinition(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int b = 0; b < 32; ++b) {
    const unsigned idx = (((p >> b) & 1u) << 2) | (((s >> b) & 1u) << 1) | ((d >> b) & 1u);
    r |= ((code >> idx) & 1u) << b;
  }
  return r;
}

// A top-down 32-bit packed DIB: header then pixels.
std::vector<uint8_t> PackedDib(int w, int h, const std::vector<uint32_t>& px) {
  std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + px.size() * 4);
  BITMAPINFOHEADER bh;
  bh.biWidth = w;
  bh.biHeight = -h;
  bh.biBitCount = 32;
  std::memcpy(buf.data(), &bh, sizeof bh);
  std::memcpy(buf.data() + sizeof bh, px.data(), px.size() * 4);
  return buf;
}

HBITMAP MonoBitmap(int w, int h, const std::vector<uint8_t>& wordRows) {
  return CreateBitmap(w, h, 1, 1, wordRows.data());
}

}  // namespace

TEST(GdiBlt, EveryTernaryOperationMatchesItsDefinition) {
  std::mt19937 rng(1234);
  std::vector<uint32_t> pat(64), src(64), dst(64);
  for (auto* v : {&pat, &src, &dst})
    for (auto& x : *v) x = rng();
  const std::vector<uint8_t> packed = PackedDib(8, 8, pat);
  HBRUSH brush = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
  ASSERT_NE(brush, nullptr);
  Surface s(8, 8), d(8, 8);
  std::copy(src.begin(), src.end(), s.Bits);
  SelectObject(d.Dc, brush);
  for (uint32_t code = 0; code < 256; ++code) {
    std::copy(dst.begin(), dst.end(), d.Bits);
    ASSERT_TRUE(BitBlt(d.Dc, 0, 0, 8, 8, s.Dc, 0, 0, code << 16));
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(d.Bits[i], ByDefinition(code, pat[i], src[i], dst[i])) << "code " << std::hex << code << " pixel " << std::dec << i;
  }
  // A named operation as the callers write it, with its low word.
  std::copy(dst.begin(), dst.end(), d.Bits);
  ASSERT_TRUE(BitBlt(d.Dc, 0, 0, 8, 8, s.Dc, 0, 0, 0x00E20746));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(d.Bits[i], ByDefinition(0xE2, pat[i], src[i], dst[i]));
  // PatBlt takes the pattern at the brush origin.
  std::copy(dst.begin(), dst.end(), d.Bits);
  SetBrushOrgEx(d.Dc, 3, 5, nullptr);
  ASSERT_TRUE(PatBlt(d.Dc, 0, 0, 8, 8, PATINVERT));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(d.Bits[y * 8 + x], pat[((y - 5 + 8) % 8) * 8 + (x - 3 + 8) % 8] ^ dst[y * 8 + x]);
  SelectObject(d.Dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

TEST(GdiBlt, MonochromeConvertsThroughTextAndBackgroundColours) {
  // 8x1 monochrome: bits 1010 0000.
  HBITMAP mono = MonoBitmap(8, 1, {0xA0, 0x00});
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  Surface d(8, 1);
  SetTextColor(d.Dc, RGB(255, 0, 0));
  SetBkColor(d.Dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(d.Dc, 0, 0, 8, 1, mdc, 0, 0, SRCCOPY));
  EXPECT_EQ(d.At(0, 0) & 0xFFFFFF, Px(RGB(0, 0, 255)));  // 1 bits: background colour
  EXPECT_EQ(d.At(1, 0) & 0xFFFFFF, Px(RGB(255, 0, 0)));  // 0 bits: text colour
  EXPECT_EQ(d.At(2, 0) & 0xFFFFFF, Px(RGB(0, 0, 255)));
  // Colour to monochrome: the source's background colour becomes 1.
  Surface s(8, 1);
  s.Clear(Px(RGB(0, 128, 0)));
  s.At(3, 0) = Px(RGB(9, 9, 9));
  SetBkColor(s.Dc, RGB(0, 128, 0));
  ASSERT_TRUE(BitBlt(mdc, 0, 0, 8, 1, s.Dc, 0, 0, SRCCOPY));
  uint8_t bits[2] = {};
  ASSERT_EQ(GetBitmapBits(mono, 2, bits), 2);
  EXPECT_EQ(bits[0], 0xEF);
  SelectObject(mdc, old);
  DeleteObject(mono);
  DeleteDC(mdc);
}

TEST(GdiBlt, StretchModesSampleAndCombine) {
  Surface src(4, 1);
  const uint32_t a = 0x00102030, b = 0x00405060, c = 0x00708090, e = 0x00A0B0C0;
  src.At(0, 0) = a;
  src.At(1, 0) = b;
  src.At(2, 0) = c;
  src.At(3, 0) = e;
  {
    Surface d(8, 2);
    SetStretchBltMode(d.Dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(d.Dc, 0, 0, 8, 2, src.Dc, 0, 0, 4, 1, SRCCOPY));
    const uint32_t want[8] = {a, a, b, b, c, c, e, e};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(d.At(x, y), want[x]) << x << "," << y;
  }
  {
    // A negative width mirrors.
    Surface d(4, 1);
    ASSERT_TRUE(StretchBlt(d.Dc, 3, 0, -4, 1, src.Dc, 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(d.At(0, 0), e);
    EXPECT_EQ(d.At(3, 0), a);
  }
  {
    // Shrinking by half: colour-on-colour keeps one pixel of each pair,
    // halftone averages them.
    Surface d(2, 1);
    SetStretchBltMode(d.Dc, COLORONCOLOR);
    StretchBlt(d.Dc, 0, 0, 2, 1, src.Dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(d.At(0, 0), b);
    EXPECT_EQ(d.At(1, 0), e);
    SetStretchBltMode(d.Dc, HALFTONE);
    StretchBlt(d.Dc, 0, 0, 2, 1, src.Dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(d.At(0, 0) & 0xFFFFFF, 0x00283848u);
    EXPECT_EQ(d.At(1, 0) & 0xFFFFFF, 0x008898A8u);
  }
  {
    // Black-on-white keeps black when shrinking: AND of the dropped pixels.
    Surface s2(4, 1), d(2, 1);
    s2.At(1, 0) = 0;
    SetStretchBltMode(d.Dc, BLACKONWHITE);
    StretchBlt(d.Dc, 0, 0, 2, 1, s2.Dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(d.At(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(d.At(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    SetStretchBltMode(d.Dc, WHITEONBLACK);
    StretchBlt(d.Dc, 0, 0, 2, 1, s2.Dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(d.At(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  }
}

TEST(GdiBlt, CopiesStayInsideBothSurfaces) {
  Surface s(4, 4), d(6, 6);
  s.Clear(0x00112233);
  // Partly outside the source and the destination: only the overlap changes.
  ASSERT_TRUE(BitBlt(d.Dc, 3, -1, 5, 5, s.Dc, -1, 0, SRCCOPY));
  EXPECT_EQ(Join(d.Mask()), Join({"....##", "....##", "....##", "......", "......", "......"}));
}

// Long rows between two surfaces go through vector moves: every pixel of
// the span arrives, whatever the span's start and length, and none beside.
TEST(GdiBlt, LongRowCopiesBetweenSurfacesAreWhole) {
  Surface s(400, 3), d(400, 3);
  for (int i = 0; i < 400 * 3; ++i) s.Bits[i] = 2654435761u * static_cast<uint32_t>(i + 1);  // every byte varies
  struct Span {
    int X, W, Xs;
  };
  for (const Span c : {Span{0, 400, 0}, Span{1, 397, 2}, Span{7, 160, 33}, Span{3, 129, 0}, Span{250, 150, 5}}) {
    d.Clear(0);
    ASSERT_TRUE(BitBlt(d.Dc, c.X, 1, c.W, 1, s.Dc, c.Xs, 2, SRCCOPY));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 400; ++x) {
        const bool in = y == 1 && x >= c.X && x < c.X + c.W;
        ASSERT_EQ(d.At(x, y), in ? s.At(c.Xs + x - c.X, 2) : 0u) << x << "," << y << " of " << c.X << "+" << c.W;
      }
  }
}

TEST(GdiBlt, OverlappingCopiesWithinOneSurfaceScroll) {
  for (DWORD rop : {SRCCOPY, SRCINVERT}) {
    Surface s(4, 4);
    for (int i = 0; i < 16; ++i) s.Bits[i] = static_cast<uint32_t>(i + 1);
    const std::vector<uint32_t> before(s.Bits, s.Bits + 16);
    // Down and right by one.
    ASSERT_TRUE(BitBlt(s.Dc, 1, 1, 3, 3, s.Dc, 0, 0, rop));
    for (int y = 1; y < 4; ++y)
      for (int x = 1; x < 4; ++x) {
        const uint32_t src = before[static_cast<size_t>((y - 1) * 4 + x - 1)], dst = before[static_cast<size_t>(y * 4 + x)];
        EXPECT_EQ(s.At(x, y), rop == SRCCOPY ? src : (src ^ dst)) << x << "," << y;
      }
    // And back up and left.
    std::copy(before.begin(), before.end(), s.Bits);
    ASSERT_TRUE(BitBlt(s.Dc, 0, 0, 3, 3, s.Dc, 1, 1, rop));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint32_t src = before[static_cast<size_t>((y + 1) * 4 + x + 1)], dst = before[static_cast<size_t>(y * 4 + x)];
        EXPECT_EQ(s.At(x, y), rop == SRCCOPY ? src : (src ^ dst)) << x << "," << y;
      }
  }
}

TEST(GdiBlt, OverlappingBlendsReadTheOriginalPixels) {
  Surface s(1, 4);
  for (int i = 0; i < 4; ++i) s.Bits[i] = static_cast<uint32_t>(0x10 * (i + 1));
  ASSERT_TRUE(AlphaBlend(s.Dc, 0, 1, 1, 3, s.Dc, 0, 0, 1, 3, BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0}));
  EXPECT_EQ(s.At(0, 3), 0x30u);
  // Now 10 10 20 30; moved down again.
  ASSERT_TRUE(TransparentBlt(s.Dc, 0, 1, 1, 3, s.Dc, 0, 0, 1, 3, RGB(1, 2, 3)));
  EXPECT_EQ(s.At(0, 3), 0x20u);
}

TEST(GdiBlt, MaskBltChoosesOperationPerMaskBit) {
  Surface s(8, 1), d(8, 1);
  s.Clear(0x00010203);
  d.Clear(0x00A0A0A0);
  HBITMAP mask = MonoBitmap(8, 1, {0xF0, 0x00});
  // Foreground (mask 1): source copy; background (mask 0): keep the destination.
  ASSERT_TRUE(MaskBlt(d.Dc, 0, 0, 8, 1, s.Dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  EXPECT_EQ(d.At(0, 0), 0x00010203u);
  EXPECT_EQ(d.At(3, 0), 0x00010203u);
  EXPECT_EQ(d.At(4, 0), 0x00A0A0A0u);
  // A mask smaller than the transfer is refused.
  EXPECT_FALSE(MaskBlt(d.Dc, 0, 0, 8, 1, s.Dc, 0, 0, mask, 1, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  DeleteObject(mask);
}

TEST(GdiBlt, TransparentBltSkipsTheKeyColour) {
  Surface s(3, 1), d(6, 2);
  s.At(0, 0) = Px(RGB(255, 0, 255));
  s.At(1, 0) = Px(RGB(1, 2, 3));
  s.At(2, 0) = Px(RGB(255, 0, 255));
  d.Clear(0x00777777);
  ASSERT_TRUE(TransparentBlt(d.Dc, 0, 0, 6, 2, s.Dc, 0, 0, 3, 1, RGB(255, 0, 255)));
  EXPECT_EQ(Join(d.Mask(0x00777777)), Join({"..##..", "..##.."}));
  EXPECT_EQ(d.At(2, 1) & 0xFFFFFF, Px(RGB(1, 2, 3)));
}

TEST(GdiBlt, AlphaBlendConstantAndPerPixel) {
  Surface s(1, 1), d(1, 1);
  s.At(0, 0) = Px(RGB(255, 0, 0));
  d.At(0, 0) = Px(RGB(0, 0, 255));
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
  ASSERT_TRUE(AlphaBlend(d.Dc, 0, 0, 1, 1, s.Dc, 0, 0, 1, 1, bf));
  EXPECT_EQ(d.At(0, 0) & 0xFFFFFF, Px(RGB(128, 0, 127)));
  // Premultiplied source with its own alpha over white.
  s.At(0, 0) = 0x80800000;  // alpha 128, red 128
  d.At(0, 0) = 0x00FFFFFF;
  bf = BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(d.Dc, 0, 0, 1, 1, s.Dc, 0, 0, 1, 1, bf));
  EXPECT_EQ(d.At(0, 0), 0x80FF7F7Fu);
  // A source rectangle outside the source, or a bad blend operation, fails.
  EXPECT_FALSE(AlphaBlend(d.Dc, 0, 0, 1, 1, s.Dc, 0, 0, 2, 1, bf));
  bf.BlendOp = 1;
  EXPECT_FALSE(AlphaBlend(d.Dc, 0, 0, 1, 1, s.Dc, 0, 0, 1, 1, bf));
}

TEST(GdiBlt, GradientFillRunsBetweenTheVerticesInBothDirections) {
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {4, 4, 0xFF00, 0, 0, 0}};
  GRADIENT_RECT gr{0, 1};
  Surface h(4, 4), vt(4, 4);
  ASSERT_TRUE(GradientFill(h.Dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  ASSERT_TRUE(GradientFill(vt.Dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
  const uint32_t reds[4] = {0, 63, 127, 191};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(h.At(x, y) & 0xFFFFFF, reds[x] << 16) << x << "," << y;
      EXPECT_EQ(vt.At(x, y) & 0xFFFFFF, reds[y] << 16) << x << "," << y;
    }
  // Clipped to the lower right: the colours stay those of the whole box,
  // the white outside the clip untouched.
  Surface hc(4, 4), vc(4, 4);
  IntersectClipRect(hc.Dc, 1, 2, 4, 4);
  IntersectClipRect(vc.Dc, 2, 1, 4, 4);
  ASSERT_TRUE(GradientFill(hc.Dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  ASSERT_TRUE(GradientFill(vc.Dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(hc.At(x, y) & 0xFFFFFF, x >= 1 && y >= 2 ? reds[x] << 16 : 0xFFFFFFu) << x << "," << y;
      EXPECT_EQ(vc.At(x, y) & 0xFFFFFF, x >= 2 && y >= 1 ? reds[y] << 16 : 0xFFFFFFu) << x << "," << y;
    }
  // A mesh naming a missing vertex is refused.
  GRADIENT_RECT bad{0, 5};
  EXPECT_FALSE(GradientFill(h.Dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(GdiBlt, StretchDIBitsCountsBottomUpRowsFromTheBottom) {
  // A 1x4 bottom-up DIB: memory rows bottom to top.
  const uint32_t rows[4] = {0x000000A0, 0x000000A1, 0x000000A2, 0x000000A3};
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = 4;
  bi.bmiHeader.biBitCount = 32;
  Surface d(1, 2);
  // Source rows 1 and 2 counted from the bottom: top-down that is A2 over A1.
  ASSERT_EQ(StretchDIBits(d.Dc, 0, 0, 1, 2, 0, 1, 1, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(d.At(0, 0), 0x000000A2u);
  EXPECT_EQ(d.At(0, 1), 0x000000A1u);
  // SetDIBitsToDevice with a buffer of scan lines 1 and 2 only.
  Surface d2(1, 2);
  const uint32_t part[2] = {0x000000A1, 0x000000A2};
  ASSERT_EQ(SetDIBitsToDevice(d2.Dc, 0, 0, 1, 2, 0, 1, 1, 2, part, &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(d2.At(0, 0), 0x000000A2u);
  EXPECT_EQ(d2.At(0, 1), 0x000000A1u);
  // An unusable header draws nothing.
  bi.bmiHeader.biBitCount = 7;
  EXPECT_EQ(StretchDIBits(d.Dc, 0, 0, 1, 2, 0, 1, 1, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY), 0);
}

namespace {

// Every byte of a surface's pixel rows (the rows are stride-padded).
std::vector<uint8_t> SurfaceBytes(const Surface& s, int bitCount) {
  const size_t stride = static_cast<size_t>((s.W * bitCount + 31) / 32 * 4);
  const auto* b = reinterpret_cast<const uint8_t*>(s.Bits);
  return std::vector<uint8_t>(b, b + stride * static_cast<size_t>(s.H));
}

void FillBytes(Surface& s, int bitCount, uint8_t value) {
  const size_t stride = static_cast<size_t>((s.W * bitCount + 31) / 32 * 4);
  std::memset(s.Bits, value, stride * static_cast<size_t>(s.H));
}

// Clips a DC to the union of the rectangles.
void ClipToRects(HDC dc, const std::vector<RECT>& rects) {
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN more = CreateRectRgnIndirect(&r);
    CombineRgn(rgn, rgn, more, RGN_OR);
    DeleteObject(more);
  }
  SelectClipRgn(dc, rgn);
  DeleteObject(rgn);
}

// Byte for byte the same, else how many differ and where the first is.
void ExpectSameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  ASSERT_EQ(a.size(), b.size());
  size_t differ = 0, first = a.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      ++differ;
      first = std::min(first, i);
    }
  EXPECT_EQ(differ, 0u) << "first at byte " << first;
}

// A source copy of random bytes in the given stretch mode, through the fast
// paths (SRCCOPY) and through the pixel-by-pixel path (AND with an all-ones
// destination): the two must agree byte for byte, and the copy must draw.
struct CopyCase {
  const char* What;
  int SrcBits, DstBits;
  bool TopDown;
  int SrcW, SrcH, DstW, DstH;
  int Xd, Yd, Wd, Hd, Xs, Ys, Ws, Hs;
  bool Clip;  // through two rectangles in one band and a third below them
};

void ExpectFastAndGeneralAgree(const CopyCase& c, int mode, std::mt19937& rng) {
  SCOPED_TRACE(c.What);
  Surface src(c.SrcW, c.SrcH, c.SrcBits, c.TopDown), fast(c.DstW, c.DstH, c.DstBits, c.TopDown),
      general(c.DstW, c.DstH, c.DstBits, c.TopDown);
  {
    const size_t n = SurfaceBytes(src, c.SrcBits).size();
    auto* b = reinterpret_cast<uint8_t*>(src.Bits);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(rng());
  }
  for (Surface* d : {&fast, &general}) {
    FillBytes(*d, c.DstBits, 0xFF);
    SetStretchBltMode(d->Dc, mode);
    if (c.Clip) ClipToRects(d->Dc, {RECT(1, 1, 9, 6), RECT(14, 2, 30, 6), RECT(3, 7, 25, 9)});
  }
  ASSERT_TRUE(StretchBlt(fast.Dc, c.Xd, c.Yd, c.Wd, c.Hd, src.Dc, c.Xs, c.Ys, c.Ws, c.Hs, SRCCOPY));
  ASSERT_TRUE(StretchBlt(general.Dc, c.Xd, c.Yd, c.Wd, c.Hd, src.Dc, c.Xs, c.Ys, c.Ws, c.Hs, SRCAND));
  const std::vector<uint8_t> a = SurfaceBytes(fast, c.DstBits), b = SurfaceBytes(general, c.DstBits);
  ExpectSameBytes(a, b);
  // The copy drew something, and left the pixels the clip or the source
  // leave out.
  EXPECT_NE(std::count(a.begin(), a.end(), uint8_t{0xFF}), static_cast<std::ptrdiff_t>(a.size()));
}

}  // namespace

// A source copy between surfaces of one layout takes whole rows through a
// table of source columns; any other operation samples pixel by pixel. AND
// with an all-ones destination leaves the source's value, and leaves alone
// the pixels that fall outside the source, so the two must agree byte for
// byte: enlarging, halving, shrinking, mirrored, partly outside the source,
// through a clip region of several rectangles, at every pixel size.
TEST(GdiBlt, StretchedCopiesMatchThePixelByPixelPath) {
  const CopyCase cases[] = {
      {"enlarge 1.5", 32, 32, true, 40, 20, 70, 35, 2, 1, 60, 30, 0, 0, 40, 20, false},
      {"enlarge odd", 32, 32, true, 7, 5, 60, 13, 0, 0, 53, 11, 0, 0, 7, 5, false},
      {"halve", 32, 32, true, 41, 10, 30, 6, 0, 0, 20, 5, 0, 0, 40, 10, false},
      {"halve odd start", 32, 32, false, 41, 10, 30, 6, 1, 0, 19, 5, 3, 0, 38, 10, false},
      {"shrink", 32, 32, true, 37, 9, 12, 4, 0, 0, 10, 3, 0, 0, 37, 9, false},
      {"shrink slightly", 32, 32, true, 64, 4, 64, 4, 0, 0, 60, 4, 0, 0, 64, 4, false},
      {"mirror both", 32, 32, true, 9, 6, 40, 20, 35, 18, -33, -17, 0, 5, 9, -6, false},
      {"mirror source", 32, 32, true, 30, 4, 40, 8, 0, 0, 40, 8, 29, 0, -30, 4, false},
      {"outside source", 32, 32, true, 12, 6, 40, 12, 0, 0, 40, 12, -3, -2, 20, 10, false},
      {"outside destination", 32, 32, true, 12, 6, 20, 10, -5, -3, 30, 16, 0, 0, 12, 6, false},
      {"clip region", 32, 32, true, 20, 10, 60, 30, 0, 0, 60, 30, 0, 0, 20, 10, true},
      {"24 enlarge", 24, 24, false, 11, 7, 40, 20, 1, 1, 37, 17, 0, 0, 11, 7, false},
      {"24 shrink", 24, 24, true, 40, 20, 11, 7, 0, 0, 11, 7, 0, 0, 40, 20, true},
      {"16 enlarge", 16, 16, true, 5, 3, 21, 9, 0, 0, 21, 9, 0, 0, 5, 3, false},
      {"8 shrink", 8, 8, false, 33, 11, 13, 5, 0, 0, 13, 5, 1, 1, 30, 10, false},
      {"8 mirror", 8, 8, true, 10, 4, 25, 9, 24, 0, -25, 9, 0, 0, 10, 4, true},
      {"taller only", 24, 24, false, 30, 6, 40, 20, 2, 1, 30, 17, 0, 0, 30, 6, true},
      {"same width, outside source", 32, 32, true, 20, 8, 40, 20, 0, 0, 25, 16, -3, 1, 25, 8, false},
      {"same width mirrored", 16, 16, true, 20, 8, 40, 20, 19, 0, -20, 16, 0, 0, 20, 8, false},
  };
  std::mt19937 rng(99);
  for (const CopyCase& c : cases) ExpectFastAndGeneralAgree(c, COLORONCOLOR, rng);
}

// A stretched copy within one surface reads the pixels as they were: an
// enlargement over its own source would otherwise read what it has just
// written.
TEST(GdiBlt, StretchedCopyOverItsOwnSourceReadsTheOriginal) {
  Surface s(16, 2);
  for (int i = 0; i < 32; ++i) s.Bits[i] = static_cast<uint32_t>(i + 1);
  SetStretchBltMode(s.Dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(s.Dc, 0, 0, 16, 2, s.Dc, 0, 0, 8, 1, SRCCOPY));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(s.At(x, y), static_cast<uint32_t>(x / 2 + 1)) << x << "," << y;
}

// A shrinking HALFTONE source copy between 24-bit and BGRA surfaces sums
// rows and columns of footprints, and a same-size one between the two sizes
// converts whole rows; any other operation goes pixel by pixel. As above,
// AND with an all-ones destination must give the same bytes: shrinking in
// both axes or one, mirrored, partly outside the source, through a clip
// region, across the two sizes, a footprint wider than 64 columns and one of
// more than 2^22 pixels; shrinking in height only (each column its own
// source column: few rows and more than 128 to a footprint, mirrored, partly
// outside, clipped); same-size copies each way, clipped and partly outside.
TEST(GdiBlt, HalftoneCopiesMatchThePixelByPixelPath) {
  const CopyCase cases[] = {
      {"halve 32", 32, 32, true, 40, 20, 30, 12, 0, 0, 20, 10, 0, 0, 40, 20, false},
      {"shrink 24", 24, 24, false, 37, 23, 20, 12, 1, 1, 13, 9, 0, 0, 37, 23, false},
      {"shrink 24 to 32", 24, 32, true, 50, 31, 20, 12, 0, 0, 17, 11, 2, 1, 45, 30, false},
      {"shrink 32 to 24", 32, 24, false, 50, 31, 20, 12, 0, 0, 17, 11, 2, 1, 45, 30, false},
      {"narrower only", 32, 32, true, 64, 5, 64, 5, 0, 0, 60, 5, 0, 0, 64, 5, false},
      {"lower, wider", 24, 24, true, 9, 30, 30, 12, 0, 0, 25, 11, 0, 0, 9, 30, false},
      {"mirror both", 32, 32, true, 41, 26, 30, 20, 28, 18, -27, -17, 0, 2, 40, 23, false},
      {"mirror source", 24, 24, false, 41, 26, 30, 20, 0, 0, 27, 17, 40, 0, -40, 26, false},
      {"outside source", 32, 24, true, 30, 20, 30, 20, 0, 0, 20, 14, -9, -7, 45, 33, false},
      {"clip region", 24, 24, true, 90, 40, 40, 20, 0, 0, 40, 20, 0, 0, 90, 40, true},
      {"wide footprint", 32, 32, true, 300, 7, 6, 4, 0, 0, 3, 3, 0, 0, 300, 7, false},
      {"shorter only 24", 24, 24, false, 45, 40, 50, 20, 2, 1, 40, 13, 3, 0, 40, 37, false},
      {"shorter only 32, partly outside", 32, 32, true, 45, 300, 40, 10, 0, 0, 40, 8, -3, 0, 40, 300, true},
      {"shorter only, mirrored", 24, 24, true, 44, 50, 44, 20, 0, 14, 44, -13, 0, 0, 44, 50, false},
      {"much shorter", 24, 24, true, 40, 400, 40, 3, 0, 0, 40, 2, 0, 0, 40, 400, false},
      {"huge footprint", 24, 32, true, 2050, 2049, 2, 2, 0, 0, 1, 1, 0, 0, 2050, 2049, false},
      {"same size 24 to 32", 24, 32, false, 37, 20, 40, 20, 2, 0, 37, 20, 0, 0, 37, 20, true},
      {"same size 32 to 24", 32, 24, true, 37, 20, 40, 20, 0, 1, 37, 19, 0, 0, 37, 19, true},
      {"same size outside", 32, 24, false, 30, 12, 40, 20, 0, 0, 35, 15, -3, -2, 35, 15, false},
  };
  std::mt19937 rng(7);
  for (const CopyCase& c : cases) ExpectFastAndGeneralAgree(c, HALFTONE, rng);
}

// A HALFTONE copy between BGRA surfaces at half the width takes the target
// rows whose footprint is two source rows straight from the row pair, eight,
// four or one pixel at a time, and the columns cut to one by the source's
// edge from their own sums. It must give the pixel-by-pixel path's bytes:
// one-pixel sides, odd widths and heights that leave a group of every size
// at a row's end, odd source sizes and starts, partly outside the source on
// every side, partly outside the target, clipped, mirrored either way, both
// row orders, and heights shrunk by other factors (rows of two source rows
// and rows of one or three, which take the column sums).
TEST(GdiBlt, HalvingHalftoneCopiesMatchThePixelByPixelPath) {
  const CopyCase cases[] = {
      {"one pixel", 32, 32, true, 2, 2, 3, 3, 1, 1, 1, 1, 0, 0, 2, 2, false},
      {"one column", 32, 32, false, 3, 14, 3, 9, 1, 1, 1, 7, 1, 0, 2, 14, false},
      {"one row", 32, 32, true, 70, 3, 40, 3, 2, 1, 35, 1, 0, 1, 70, 2, false},
      {"three wide", 32, 32, true, 7, 9, 5, 6, 0, 0, 3, 4, 1, 1, 6, 8, false},
      {"seven wide, odd height", 32, 32, false, 15, 15, 9, 9, 1, 0, 7, 7, 0, 1, 14, 14, false},
      {"twelve wide", 32, 32, true, 24, 6, 12, 3, 0, 0, 12, 3, 0, 0, 24, 6, false},
      {"fifteen wide", 32, 32, true, 31, 11, 17, 7, 1, 1, 15, 5, 1, 1, 30, 10, false},
      {"odd width and height", 32, 32, true, 67, 23, 40, 12, 0, 0, 33, 11, 0, 0, 66, 22, false},
      {"odd source, bottom-up", 32, 32, false, 41, 21, 25, 12, 2, 1, 20, 10, 0, 0, 40, 20, false},
      {"odd start", 32, 32, true, 80, 30, 40, 20, 0, 0, 37, 13, 3, 1, 74, 26, false},
      {"left and top outside", 32, 32, true, 40, 20, 30, 15, 0, 0, 21, 11, -1, -1, 42, 22, false},
      {"right and bottom outside", 32, 32, false, 41, 21, 30, 15, 0, 0, 22, 12, 0, 0, 44, 24, false},
      {"every side outside", 32, 32, true, 33, 17, 40, 20, 0, 0, 20, 11, -3, -1, 40, 22, false},
      {"outside the target", 32, 32, true, 90, 40, 30, 12, -4, -3, 45, 20, 0, 0, 90, 40, false},
      {"clipped", 32, 32, true, 90, 30, 40, 12, 0, 0, 40, 12, 5, 3, 80, 24, true},
      {"clipped, bottom-up", 32, 32, false, 81, 25, 40, 12, 0, 0, 40, 12, 1, 1, 80, 24, true},
      {"mirrored vertically", 32, 32, true, 50, 20, 30, 12, 0, 11, 25, -10, 0, 0, 50, 20, false},
      {"mirrored horizontally", 32, 32, true, 50, 20, 30, 12, 24, 0, -25, 10, 0, 0, 50, 20, false},
      {"height by one and a half", 32, 32, true, 60, 31, 30, 22, 0, 0, 30, 20, 0, 0, 60, 30, false},
      {"height by three", 32, 32, false, 60, 31, 30, 12, 0, 0, 30, 10, 0, 1, 60, 30, false},
      {"width only", 32, 32, true, 60, 9, 30, 9, 0, 0, 30, 9, 0, 0, 60, 9, false},
      {"long rows", 32, 32, true, 531, 6, 270, 3, 1, 0, 265, 3, 1, 0, 530, 6, false},
  };
  std::mt19937 rng(5);
  for (const CopyCase& c : cases) ExpectFastAndGeneralAgree(c, HALFTONE, rng);
}

// A shrinking HALFTONE copy within one surface gives the pixels it gives
// from a separate copy of the surface: squeezed along the rows towards
// either side (each row reading only itself), down the columns towards the
// top or the bottom (rows read only at or below, or at or above, the row
// written), through a clip region, at both pixel sizes and both row orders;
// and the squeezes that can read rows already written (a source above and
// below the target, two axes, mirrored).
TEST(GdiBlt, SqueezeWithinOneSurfaceReadsTheOriginalPixels) {
  struct Case {
    const char* What;
    int Bits;
    bool TopDown;
    int Xd, Yd, Wd, Hd, Xs, Ys, Ws, Hs;
    bool Clip;
  };
  constexpr int W = 37, H = 23;
  const Case cases[] = {
      {"to the left", 24, false, 0, 0, 25, H, 0, 0, W, H, false},
      {"to the right", 24, true, 12, 0, 25, H, 0, 0, W, H, false},
      {"to the right, clipped", 32, true, 9, 0, 28, H, 0, 0, W, H, true},
      {"to the right, a band of rows", 32, false, 20, 4, 17, 11, 3, 4, 34, 11, false},
      {"to the top", 24, true, 0, 0, W, 9, 0, 0, W, H, false},
      {"to the top, bottom-up rows", 32, false, 0, 0, W, 12, 0, 3, W, 20, false},
      {"to the bottom", 24, false, 0, 14, W, 9, 0, 0, W, H, false},
      {"to the bottom, clipped", 32, true, 0, 5, W, 18, 0, 0, W, H, true},
      {"to the bottom, part of the columns", 24, true, 4, 7, 20, 12, 4, 2, 20, 17, false},
      {"down by a little, a row shorter", 24, true, 0, 4, W, 15, 0, 2, W, 16, false},
      {"into the middle", 24, true, 0, 6, W, 10, 0, 0, W, H, false},
      {"both axes", 32, true, 5, 5, 30, 16, 0, 0, W, H, false},
      {"mirrored", 24, false, 0, 16, W, -14, 0, 0, W, H, false},
      {"mirrored to the top", 24, true, 0, 8, W, -9, 0, 0, W, H, false},
      {"mirrored to the left", 32, false, 24, 0, -25, H, 0, 0, W, H, false},
  };
  std::mt19937 rng(47);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Surface inPlace(W, H, c.Bits, c.TopDown), apart(W, H, c.Bits, c.TopDown), original(W, H, c.Bits, c.TopDown);
    const size_t n = SurfaceBytes(original, c.Bits).size();
    for (size_t i = 0; i < n; ++i) reinterpret_cast<uint8_t*>(original.Bits)[i] = static_cast<uint8_t>(rng());
    std::memcpy(inPlace.Bits, original.Bits, n);
    std::memcpy(apart.Bits, original.Bits, n);
    for (Surface* d : {&inPlace, &apart}) {
      SetStretchBltMode(d->Dc, HALFTONE);
      if (c.Clip) ClipToRects(d->Dc, {RECT(1, 1, 15, 9), RECT(19, 3, 36, 20)});
    }
    ASSERT_TRUE(StretchBlt(inPlace.Dc, c.Xd, c.Yd, c.Wd, c.Hd, inPlace.Dc, c.Xs, c.Ys, c.Ws, c.Hs, SRCCOPY));
    ASSERT_TRUE(StretchBlt(apart.Dc, c.Xd, c.Yd, c.Wd, c.Hd, original.Dc, c.Xs, c.Ys, c.Ws, c.Hs, SRCCOPY));
    const std::vector<uint8_t> a = SurfaceBytes(inPlace, c.Bits), b = SurfaceBytes(apart, c.Bits);
    ExpectSameBytes(a, b);
    EXPECT_NE(a, SurfaceBytes(original, c.Bits));
  }
}
