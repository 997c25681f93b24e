// Bitmaps: every DIB depth and orientation through SetDIBits/GetDIBits,
// reduction to palette depths, bit fields, device bitmaps and bad headers.
#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>

#include "tests/winapi/GdiTestSupport.h"

using gditest::Px;
using gditest::Surface;

namespace {

// Owns the header and what follows it as one block, as the DIB calls expect. The pointer from
// Bmi() holds only while the Dib lives and Info is not resized.
struct Dib {
  std::vector<uint8_t> Info;  // header + colour table / masks
  BITMAPINFO* Bmi() { return reinterpret_cast<BITMAPINFO*>(Info.data()); }
};

// Room for 256 table entries is reserved at every depth, so a Dib made without a table can also
// receive one from GetDIBits. The extra values are a colour table up to 8 bits and channel masks
// above that; more than 256 would overrun the block.
Dib MakeInfo(int w, int h, int bitCount, DWORD compression = BI_RGB, std::vector<uint32_t> extra = {}) {
  Dib d;
  d.Info.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  // biSize and biPlanes are not set here, so this relies on the header type's own default values.
  BITMAPINFOHEADER bh;
  bh.biWidth = w;
  bh.biHeight = h;
  bh.biBitCount = static_cast<WORD>(bitCount);
  bh.biCompression = compression;
  // A count of 0 stands for the full table of the depth. Masks are not colours and must not be
  // counted here.
  bh.biClrUsed = bitCount <= 8 ? static_cast<DWORD>(extra.size()) : 0;
  std::memcpy(d.Info.data(), &bh, sizeof bh);
  if (!extra.empty()) std::memcpy(d.Info.data() + sizeof bh, extra.data(), extra.size() * 4);
  return d;
}

// A colour table with distinct, arbitrary colours.
std::vector<uint32_t> Table(int n) {
  std::vector<uint32_t> t;
  // The step is odd, so no two of up to 256 entries coincide modulo 2^24. Entry 1, for example, is
  // 0x00333537. The mask clears the reserved byte, which lets tables be compared byte by byte.
  for (int i = 0; i < n; ++i) t.push_back(static_cast<uint32_t>(i * 0x00231507 + 0x00102030) & 0x00FFFFFF);
  return t;
}

// DIB rows are padded to whole 32-bit words: 13 pixels at 24 bits take 39 bytes and are stored in
// 40.
int Stride(int w, int bc) { return ((w * bc + 31) / 32) * 4; }

// Zero the padding bits after the last pixel of each row.
void ClearPadding(std::vector<uint8_t>& px, int w, int h, int bc) {
  // The leftmost pixel sits in the highest bit of a byte. With 13 pixels at 1 bit, bits 13 to 31
  // are cleared, so the second byte keeps only its top five bits.
  const int stride = Stride(w, bc), used = w * bc;
  for (int y = 0; y < h; ++y)
    for (int bit = used; bit < stride * 8; ++bit) px[static_cast<size_t>(y * stride + bit / 8)] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));
}

}  // namespace

TEST(GdiDib, EveryDepthAndOrientationRoundTrips) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const int w = 13, h = 5;
  HDC dc = CreateCompatibleDC(nullptr);
  for (int bc : {1, 4, 8, 16, 24, 32})
    for (bool topDown : {false, true}) {
      const auto table = bc <= 8 ? Table(1 << bc) : std::vector<uint32_t>();
      // A negative height marks rows stored from the top down, a positive one from the bottom up.
      Dib info = MakeInfo(w, topDown ? -h : h, bc, BI_RGB, table);
      void* bits = nullptr;
      HBITMAP bmp = CreateDIBSection(dc, info.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(bmp, nullptr) << bc;
      std::vector<uint8_t> px(static_cast<size_t>(Stride(w, bc) * h));
      for (auto& b : px) b = static_cast<uint8_t>(rng());
      // The words are little-endian, so the odd bytes are the high halves that hold the unused
      // bit.
      if (bc == 16)
        for (size_t i = 1; i < px.size(); i += 2) px[i] &= 0x7F;  // 5-5-5: the top bit is unused
      // Padding carries no pixels and need not survive the trip, so it is cleared here and again
      // in the bits read back. At 32 bits the fourth byte is neither padding nor masked and has to
      // come back unchanged.
      ClearPadding(px, w, h, bc);
      ASSERT_EQ(SetDIBits(dc, bmp, 0, h, px.data(), info.Bmi(), DIB_RGB_COLORS), h) << bc;
      // The filler makes pixel bytes that GetDIBits fails to write stand out in the comparison.
      std::vector<uint8_t> back(px.size(), 0xEE);
      // This header is made without a colour table, so the table compared below can only have been
      // written by GetDIBits.
      Dib out = MakeInfo(w, topDown ? -h : h, bc);
      ASSERT_EQ(GetDIBits(dc, bmp, 0, h, back.data(), out.Bmi(), DIB_RGB_COLORS), h) << bc;
      ClearPadding(back, w, h, bc);
      EXPECT_EQ(back, px) << "depth " << bc << (topDown ? " top-down" : " bottom-up");
      if (bc <= 8) {
        // The colour table comes back with the bits.
        EXPECT_EQ(std::memcmp(out.Info.data() + sizeof(BITMAPINFOHEADER), table.data(), table.size() * 4), 0) << bc;
      }
      // Reading the other orientation flips the rows.
      if (bc == 32) {
        Dib flipped = MakeInfo(w, topDown ? h : -h, 32);
        std::vector<uint8_t> f(px.size());
        GetDIBits(dc, bmp, 0, h, f.data(), flipped.Bmi(), DIB_RGB_COLORS);
        // The first row read in the other orientation must equal the last row written, which
        // starts at 4 * 52 = 208 bytes. The other rows are not compared.
        EXPECT_EQ(std::memcmp(f.data(), px.data() + (h - 1) * Stride(w, 32), Stride(w, 32)), 0);
      }
      DeleteObject(bmp);
    }
  DeleteDC(dc);
}

TEST(GdiDib, ReductionToPaletteDepthsPicksTheNearestTableColour) {
  std::mt19937 rng(99);
  Surface s(16, 4);
  for (int i = 0; i < 64; ++i) s.Bits[i] = rng() & 0x00FFFFFF;
  for (int bc : {1, 4, 8}) {
    // The negative height puts row 0 at the top, so y means the same row here as in s.At. The
    // table is left empty for GetDIBits to fill.
    Dib info = MakeInfo(16, -4, bc);
    std::vector<uint8_t> px(static_cast<size_t>(Stride(16, bc) * 4));
    ASSERT_EQ(GetDIBits(s.Dc, s.Bmp, 0, 4, px.data(), info.Bmi(), DIB_RGB_COLORS), 4);
    const auto* table = reinterpret_cast<const RGBQUAD*>(info.Info.data() + sizeof(BITMAPINFOHEADER));
    const int n = 1 << bc;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t* row = px.data() + y * Stride(16, bc);
        // Unpacks the table index of one pixel. At 4 bits an even x is in the high half of its
        // byte; at 1 bit, x = 10 is in byte 1 after a shift of 7 - 2 = 5.
        const int idx = bc == 8 ? row[x] : bc == 4 ? (x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4) : (row[x / 8] >> (7 - x % 8)) & 1;
        const uint32_t c = s.At(x, y);
        auto dist = [&](int i) {
          const int dr = table[i].rgbRed - static_cast<int>((c >> 16) & 255), dg = table[i].rgbGreen - static_cast<int>((c >> 8) & 255),
                    db = table[i].rgbBlue - static_cast<int>(c & 255);
          return dr * dr + dg * dg + db * db;
        };
        // Comparing distances instead of indices accepts any entry when several are equally near.
        for (int i = 0; i < n; ++i) ASSERT_LE(dist(idx), dist(i)) << "depth " << bc << " pixel " << x << "," << y;
      }
  }
}

TEST(GdiDib, BitFieldsAndPixelsAgree) {
  // The three masks follow the header directly and give red five bits, green six and blue five.
  Dib info = MakeInfo(2, -1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
  Surface dummy(1, 1);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dummy.Dc, info.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  SetPixelV(dc, 0, 0, RGB(255, 0, 0));
  SetPixelV(dc, 1, 0, RGB(0, 255, 8));
  const auto* p = static_cast<const uint16_t*>(bits);
  EXPECT_EQ(p[0], 0xF800);
  // Green 255 keeps six bits, 63 << 5 = 0x07E0, and blue 8 keeps five, 8 >> 3 = 1, which together
  // make 0x07E1.
  EXPECT_EQ(p[1], 0x07E1);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  // Blue comes back as 8 because one step of a five-bit channel widens to 8 out of 255.
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 8));
  DIBSECTION ds{};
  ASSERT_EQ(GetObject(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biHeight, -1);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  DeleteDC(dc);
  DeleteObject(bmp);
}

TEST(GdiDib, EightBitTargetsDrawWithTheNearestTableColour) {
  // Table entries read as 0x00RRGGBB, so entries 1, 2 and 3 are red, green and blue.
  Dib info = MakeInfo(4, -1, 8, BI_RGB, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, info.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, bmp);
  // SetPixel returns the colour actually stored, which is the table's pure red and not the shade
  // asked for.
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(250, 10, 10)), RGB(255, 0, 0));
  EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 1);
  RGBQUAD q[2] = {};
  // The table has four entries, so a request for five starting at index 2 yields two, just what q
  // can hold.
  ASSERT_EQ(GetDIBColorTable(dc, 2, 5, q), 2u);
  EXPECT_EQ(q[0].rgbGreen, 255);
  const RGBQUAD white{255, 255, 255, 0};
  // White replaces the blue entry, giving the light grey below a near match that the table did not
  // have before.
  ASSERT_EQ(SetDIBColorTable(dc, 3, 1, &white), 1u);
  EXPECT_EQ(SetPixel(dc, 1, 0, RGB(240, 240, 240)), RGB(255, 255, 255));
  DeleteDC(dc);
  DeleteObject(bmp);
}

// A new bitmap's pixels are zero even where its memory held an earlier
// bitmap's pixels: each is filled, freed, and made again at its size.
TEST(GdiDib, NewBitmapsStartZeroedOverFreedMemory) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (auto [w, h, bitCount] : {std::tuple{4, 4, 32}, {33, 7, 24}, {300, 200, 32}, {17, 9, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << bitCount << " bits");
    // The first round leaves its pattern in memory that it then frees, so the later rounds may be
    // given that memory again.
    for (int round = 0; round < 3; ++round) {
      Dib info = MakeInfo(w, -h, bitCount);
      void* bits = nullptr;
      HBITMAP b = CreateDIBSection(dc, info.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(b, nullptr);
      ASSERT_NE(bits, nullptr);
      BITMAP bm{};
      ASSERT_EQ(GetObject(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
      // bmWidthBytes includes the padding of each row, so the zero check and the fill cover the
      // padding as well.
      const size_t bytes = static_cast<size_t>(bm.bmWidthBytes) * h;
      auto* p = static_cast<uint8_t*>(bits);
      EXPECT_EQ(std::count(p, p + bytes, uint8_t{0}), static_cast<std::ptrdiff_t>(bytes)) << "round " << round;
      std::memset(p, 0xA5, bytes);
      DeleteObject(b);
    }
  }
  DeleteDC(dc);
}

TEST(GdiDib, DeviceBitmapsUseWordAlignedRows) {
  // Row 0 has all ten pixels set. In row 1, 0x01 sets pixel 7 and 0x40 sets pixel 9.
  const uint8_t rows[4] = {0xFF, 0xC0, 0x01, 0x40};  // 10x2, 2 bytes a row
  HBITMAP mono = CreateBitmap(10, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
  // Ten bits fit in two bytes, where a DIB row of the same width would take four.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  uint8_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(mono, 4, back), 4);
  EXPECT_EQ(std::memcmp(back, rows, 4), 0);
  // Monochrome bitmaps read back through GetDIBits as black and white.
  HDC dc = CreateCompatibleDC(nullptr);
  Dib info = MakeInfo(10, -2, 32);
  uint32_t px[20] = {};
  ASSERT_EQ(GetDIBits(dc, mono, 0, 2, px, info.Bmi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu);
  // Row 1 starts at px[10], so this is pixel 7, the lowest bit of 0x01; set bits read back as
  // white.
  EXPECT_EQ(px[10 + 7] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(px[10] & 0xFFFFFF, 0u);
  // Compatible bitmaps of a colour DC are 32-bit; of a fresh memory DC, monochrome.
  Surface s(1, 1);
  HBITMAP colour = CreateCompatibleBitmap(s.Dc, 3, 3);
  // Nothing was selected into dc, so it still holds its default monochrome bitmap, and the new
  // bitmap takes its depth from that.
  HBITMAP fromMemory = CreateCompatibleBitmap(dc, 3, 3);
  GetObject(colour, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  GetObject(fromMemory, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(colour);
  DeleteObject(fromMemory);
  DeleteObject(mono);
  DeleteDC(dc);
}

TEST(GdiDib, UnusableHeadersAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Starts as a non-null value so that the first refusal shows the call itself storing null.
  void* bits = reinterpret_cast<void*>(1);
  struct Bad {
    int W, H, Bc;
    DWORD Compression;
  };
  // Each header has one fault: no width, no height, a depth that does not exist, bit fields at 8
  // bits, RLE8 at 24 bits, sides too large, or a negative width. Only the height may be negative.
  for (const Bad& b : {Bad{0, 4, 32, BI_RGB}, Bad{4, 0, 32, BI_RGB}, Bad{4, 4, 7, BI_RGB}, Bad{4, 4, 8, BI_BITFIELDS},
                       Bad{4, 4, 24, BI_RLE8}, Bad{1 << 30, 1 << 30, 32, BI_RGB}, Bad{-4, 4, 32, BI_RGB}}) {
    Dib info = MakeInfo(b.W, b.H, b.Bc, b.Compression);
    EXPECT_EQ(CreateDIBSection(dc, info.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << b.W << "x" << b.H << "x" << b.Bc;
    EXPECT_EQ(bits, nullptr);
  }
  // Bit fields with all three masks at zero leave no bits for any channel.
  Dib noMasks = MakeInfo(4, 4, 32, BI_BITFIELDS, {0, 0, 0});
  EXPECT_EQ(CreateDIBSection(dc, noMasks.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  Dib short_ = MakeInfo(4, 4, 32);
  // The size given is smaller than the 40 bytes of a BITMAPINFOHEADER, so the fields after it
  // cannot be relied on.
  reinterpret_cast<BITMAPINFOHEADER*>(short_.Info.data())->biSize = 12;
  EXPECT_EQ(CreateDIBSection(dc, short_.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr);
  EXPECT_EQ(GetDIBits(dc, nullptr, 0, 1, nullptr, short_.Bmi(), DIB_RGB_COLORS), 0);
  DeleteDC(dc);
}

TEST(GdiDib, ConversionsBetweenDepthsKeepOrTruncateChannels) {
  std::mt19937 rng(3);
  // Seven pixels at 24 bits take 21 of the 24 bytes in a row, so a mistake in skipping the padding
  // would shift every later row.
  const int w = 7, h = 3;
  HDC dc = CreateCompatibleDC(nullptr);
  Dib info32 = MakeInfo(w, -h, 32);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, info32.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  std::vector<uint8_t> rgb(static_cast<size_t>(Stride(w, 24) * h));
  for (auto& b : rgb) b = static_cast<uint8_t>(rng());
  Dib info24 = MakeInfo(w, h, 24);  // bottom-up source
  ASSERT_EQ(SetDIBits(dc, bmp, 0, h, rgb.data(), info24.Bmi(), DIB_RGB_COLORS), h);
  // 24 -> 32: the same colours, rows flipped into the top-down section.
  const auto* px = static_cast<const uint8_t*>(bits);
  // The section stores 7 * 4 bytes a row without padding. Its row 0 is the last source row, which
  // starts at 2 * 24 = 48 bytes.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(px[(y * w + x) * 4 + c], rgb[static_cast<size_t>((h - 1 - y) * Stride(w, 24) + x * 3 + c)]);
  // Back at 24 bits: identical, padding aside.
  std::vector<uint8_t> back(rgb.size());
  ASSERT_EQ(GetDIBits(dc, bmp, 0, h, back.data(), info24.Bmi(), DIB_RGB_COLORS), h);
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(std::memcmp(back.data() + y * Stride(w, 24), rgb.data() + y * Stride(w, 24), w * 3), 0) << y;
  // At 16 bits 5-5-5: each channel keeps its top five bits.
  Dib info16 = MakeInfo(w, -h, 16);
  // The buffer is counted in 16-bit units: a row takes 14 bytes, padded to 16, which is 8 units
  // with the last one unused.
  std::vector<uint16_t> p16(static_cast<size_t>(Stride(w, 16) / 2 * h));
  ASSERT_EQ(GetDIBits(dc, bmp, 0, h, p16.data(), info16.Bmi(), DIB_RGB_COLORS), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = px + (y * w + x) * 4;
      // Bytes are stored blue, green, red. The shift drops the low three bits without rounding, so
      // 7 becomes 0 and 255 becomes 31.
      const uint16_t want = static_cast<uint16_t>(((q[2] >> 3) << 10) | ((q[1] >> 3) << 5) | (q[0] >> 3));
      ASSERT_EQ(p16[static_cast<size_t>(y * Stride(w, 16) / 2 + x)], want);
    }
  DeleteObject(bmp);
  DeleteDC(dc);
}

// Headers whose sides reach 2^31 (as a damaged metafile's bitmap records
// give them) are refused without their byte count being worked out first:
// the product of such sides overflows.
TEST(GdiDib, HugeSidesAreRefusedBeforeTheirByteCount) {
  HDC dc = CreateCompatibleDC(nullptr);
  // At 4 bytes a pixel, 2^21 by 2^21 needs 2^44 bytes, which fits in 64 bits but not in 32. The
  // last pair is only 8 bytes wide yet comes to nearly 2^34 bytes through its height.
  for (auto [w, h] : {std::pair{INT32_MAX, INT32_MAX}, {INT32_MAX, -INT32_MAX}, {1 << 21, 1 << 21}, {2, INT32_MAX}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    Dib info = MakeInfo(w, h, 32);
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(dc, info.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // A packed DIB has its pixels right behind the header, and this block holds only 1024 bytes
    // there. The sides must be refused before any pixel is read.
    EXPECT_EQ(CreateDIBPatternBrushPt(info.Bmi(), DIB_RGB_COLORS), nullptr);
  }
  DeleteDC(dc);
}
