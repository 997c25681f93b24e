// Packed DIBs, drawing on device contexts, the hint box and the
// point-sampled stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/WinBase.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace canvas_test_cpp {

// Checks packed DIBs byte by byte and drawn pixels one by one against values worked out in the
// tests. Seeded random bitmaps are copied to a DIB in global memory or drawn on a memory surface,
// then read back through small helpers. The rendering tests also send the library's debug log to a
// temporary file under a fixed clock and read it to learn which path a drawing took. Each handle
// that a DIB copy returns is freed by the test that asked for it.
std::vector<uint8_t> Bytes(HGLOBAL h) { return GlobalBytes(h); }
// Starts at the highest of the n bytes and shifts downwards, so the low byte comes first in
// memory: bytes 18 00 (hex) read as 24. The result holds four bytes at most, and b must reach at
// least to o + n.
uint32_t LE(const std::vector<uint8_t>& b, size_t o, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[o + size_t(i)];
  return v;
}

// The braces fix the order of the three draws as blue, green, red, so one seed gives the same
// image on every run.
std::unique_ptr<TIEBitmap> Random24(int w, int h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  TestRng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24(x, y, {rng.Byte(), rng.Byte(), rng.Byte()});
  return b;
}

TEST(Dib, PackedCopiesKeepDepthAndRowOrder) {
  auto b = Random24(3, 2, 1);
  HGLOBAL h = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0);
  std::vector<uint8_t> d = Bytes(h);
  GlobalFree(h);
  // Three 24-bit pixels take 9 bytes, padded to 12 per row. The rows start right after the 40-byte
  // header, so the other four of the 44 bytes lie behind the pixels.
  ASSERT_EQ(d.size(), 44u + 2 * 12);
  EXPECT_EQ(LE(d, 0, 4), 40u);
  EXPECT_EQ(LE(d, 4, 4), 3u);
  EXPECT_EQ(LE(d, 8, 4), 2u);
  EXPECT_EQ(LE(d, 14, 2), 24u);
  // Offset 24 of the header is the horizontal resolution in pixels per metre; 7874 comes to 200
  // per inch.
  EXPECT_EQ(LE(d, 24, 4), 7874u);
  EXPECT_EQ(std::memcmp(d.data() + 40, b->Scanline(1), 9), 0) << "bottom row first";
  EXPECT_EQ(std::memcmp(d.data() + 52, b->Scanline(0), 9), 0);

  TIEBitmap cmyk(2, 2, ieCMYK);
  h = _CopyBitmaptoDIBEx(&cmyk, 0, 0, 0, 0);
  EXPECT_EQ(LE(Bytes(h), 14, 2), 24u);
  GlobalFree(h);

  TIEBitmap one(24, 1, ie1g);
  one.Fill(0);
  for (int x : {8, 10, 15}) IESetBit(one.Scanline(0), x, true);
  // Copies columns 8 to 23, so the set pixels 8, 10 and 15 become bits 0, 2 and 7 of the first
  // byte. Two palette entries of four bytes move the pixels from offset 40 to 48.
  h = _CopyBitmaptoDIBEx(&one, 8, 0, 16, 1);
  d = Bytes(h);
  GlobalFree(h);
  EXPECT_EQ(LE(d, 14, 2), 1u);
  EXPECT_EQ(d[40 + 4], 255) << "entry 1 is white";
  EXPECT_EQ(d[48], 0b10100001);
}

TEST(Dib, GammaCorrection) {
  auto b = Random24(5, 3, 2);
  HGLOBAL h = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0);
  const std::vector<uint8_t> before = Bytes(h);
  IEGammaCorrectDIB(h, 1);
  EXPECT_EQ(Bytes(h), before);
  IEGammaCorrectDIB(h, 2);
  const std::vector<uint8_t> after = Bytes(h);
  // These 15 bytes are the five pixels of the bottom row; a padding byte follows. At gamma 2 a
  // byte of 64 becomes sqrt(64 / 255) x 255, about 127.7, so 128.
  for (size_t i = 40; i < 40 + 15; ++i)
    EXPECT_EQ(after[i], std::lround(std::pow(before[i] / 255.0, 0.5) * 255)) << i;
  GlobalFree(h);
  TIEBitmap g(4, 4, ie8g);
  g.Fill(77);
  h = _CopyBitmaptoDIBEx(&g, 0, 0, 0, 0);
  const std::vector<uint8_t> grey = Bytes(h);
  // The DIB of a grey bitmap has to stay as it was even at a gamma other than 1.
  IEGammaCorrectDIB(h, 2);
  EXPECT_EQ(Bytes(h), grey);
  GlobalFree(h);
}

TEST(Dib, PointStretchSamplesColumns) {
  TIEBitmap s(4, 1, ie8g), d(2, 1, ie8g);
  for (int x = 0; x < 4; ++x) s.SetPixel8(x, 0, uint8_t(10 * (x + 1)));
  _IEBmpStretchEx(&s, &d, nullptr, nullptr);
  // Target column x takes source column x * 4 / 2, so columns 0 and 2 are read. Averaging pairs
  // would give 15 and 35.
  EXPECT_EQ(d.GetPixel8(0, 0), 10);
  EXPECT_EQ(d.GetPixel8(1, 0), 30);
}

// A 32-bit memory bitmap to draw on.
std::unique_ptr<TBitmap> Surface(int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  // The fuchsia ground makes pixels that a drawing should leave alone recognisable.
  b->Canvas()->Brush()->SetColor(clFuchsia);
  b->Canvas()->FillRect(TRect(0, 0, w, h));
  return b;
}

// A TColor keeps red in its low byte while the record starts with blue, so pure red, 0x0000FF,
// comes back as {0, 0, 255}.
TIEColorTripleRec At(TBitmap* b, int x, int y) {
  const TColor c = b->Canvas()->Pixels(x, y);
  return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

// A file that cannot be opened gives an empty string, from which LogLines makes an empty list.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The log path and the clock are globals of the library, so they are set before each test and
// reset after it; otherwise later tests would go on logging to this file.
class RenderToCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEDebugLogFile = path;
    IEDebugLogClock = [] { return EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0); };
  }
  void TearDown() override {
    IEDebugLogFile.clear();
    IEDebugLogClock = nullptr;
    std::filesystem::remove(path);
  }
  // Reading also deletes the file, so each call returns just the lines written since the previous
  // one, without time prefix and carriage return.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::stringstream s(ReadAll(path));
    for (std::string l; std::getline(s, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      const std::string prefix = "1/2/2026 3:04:05 AM : ";
      EXPECT_EQ(l.substr(0, prefix.size()), prefix);
      lines.push_back(l.substr(prefix.size()));
    }
    std::filesystem::remove(path);
    return lines;
  }
  const std::string path = ImagelibTestTempDir() + "render.log";
};

TEST_F(RenderToCanvasTest, OneToOneScaledAndWithGamma) {
  auto b = Random24(6, 4, 3);
  auto s = Surface(20, 12);
  b->RenderToCanvas(s->Canvas(), 1, 2, 6, 4, rfNone, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(At(s.get(), x + 1, y + 2), b->GetPixel24(x, y)) << x << "," << y;
  EXPECT_EQ(At(s.get(), 0, 0), (TIEColorTripleRec{255, 0, 255}));
  // The 124 bytes are 44 plus four rows of 20, as six 24-bit pixels take 18 bytes before padding.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "TIEBitmap.RenderToCanvas: begin", "TIEBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0",
                            "_CopyBitmaptoDIBEx: begin", "_CopyBitmaptoDIBEx: allocate 124 bytes",
                            "_CopyBitmaptoDIBEx: ie24RGB", "TIEBitmap.RenderToCanvas: calling _DIBDrawTo",
                            "TIEBitmap.RenderToCanvas: end"}));
  s = Surface(20, 12);
  // At exactly twice the size without a filter, each source pixel fills a 2 x 2 block: target (7,
  // 5) shows source (3, 2).
  b->RenderToCanvas(s->Canvas(), 0, 0, 12, 8, rfNone, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(At(s.get(), x, y), b->GetPixel24(x / 2, y / 2)) << x << "," << y;
  // A gamma of zero or less has to leave the colours unchanged.
  for (double gamma : {2.0, 0.0, -1.5}) {
    s = Surface(6, 4);
    b->RenderToCanvas(s->Canvas(), 0, 0, 6, 4, rfNone, gamma);
    const TIEColorTripleRec src = b->GetPixel24(2, 1), got = At(s.get(), 2, 1);
    const auto g = [&](uint8_t v) { return gamma > 0 ? uint8_t(std::lround(std::pow(v / 255.0, 1 / gamma) * 255)) : v; };
    EXPECT_EQ(got, (TIEColorTripleRec{g(src.rgbtBlue), g(src.rgbtGreen), g(src.rgbtRed)})) << "gamma " << gamma;
  }
  LogLines();
}

TEST_F(RenderToCanvasTest, FilteredOneBitAndTwentyFourBitImages) {
  auto b = Random24(6, 4, 3);
  TIEBitmap m(16, 12, ie1g);
  TestRng rng(4);
  for (int y = 0; y < 12; ++y)
    for (int i = 0; i < m.RowLen(); ++i) static_cast<uint8_t*>(m.Scanline(y))[i] = rng.Byte();
  struct Case {
    TIEBitmap* image;
    TResampleFilter f;
    int w, h;
    double gamma;
    const char* routine;
  } cases[] = {
      {b.get(), rfTriangle, 13, 9, 1, "TIEBitmap.RenderToCanvas: _ResampleEx"},
      {b.get(), rfLanczos3, 4, 3, 2.2, "TIEBitmap.RenderToCanvas: _ResampleEx"},
      {&m, rfBicubic, 7, 5, 1, "TIEBitmap.RenderToCanvas: _Resample1BitEx"},
      {&m, rfProjectBW, 7, 5, 1, "TIEBitmap.RenderToCanvas: _Resample1BitEx"},
  };
  for (const Case& c : cases) {
    auto s = Surface(20, 12);
    // Drops whatever the reference resampling of the previous case may have logged, so the routine
    // found below belongs to this rendering.
    LogLines();
    c.image->RenderToCanvas(s->Canvas(), 2, 1, c.w, c.h, c.f, c.gamma);
    const std::vector<std::string> log = LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), c.routine), log.end()) << c.routine;
    const bool project = c.f == rfProjectBW;
    // The reference comes from calling the resampler directly. The comparison therefore covers the
    // choice of routine, the position and the gamma step, not the resampler's own arithmetic.
    TIEBitmap r(c.w, c.h, c.image->PixelFormat() == ie1g && project ? ie1g : ie24RGB);
    if (c.image->PixelFormat() == ie1g)
      _Resample1BitEx(c.image, &r, c.f);
    else
      _ResampleEx(c.image, &r, c.f, nullptr, nullptr);
    const auto g = [&](uint8_t v) {
      return c.gamma == 1 ? v : uint8_t(std::lround(std::pow(v / 255.0, 1 / c.gamma) * 255));
    };
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        TIEColorTripleRec want;
        if (r.PixelFormat() == ie1g) {
          // The leftmost pixel is the highest bit: x = 6 is read from byte 0 shifted right by 1.
          const uint8_t bit = (static_cast<const uint8_t*>(r.Scanline(y))[x / 8] >> (7 - x % 8)) & 1;
          const uint8_t v = bit ? 255 : 0;
          want = {v, v, v};
        } else {
          const TIEColorTripleRec p = r.GetPixel24(x, y);
          want = {g(p.rgbtBlue), g(p.rgbtGreen), g(p.rgbtRed)};
        }
        ASSERT_EQ(At(s.get(), x + 2, y + 1), want) << c.routine << " filter " << int(c.f) << " at " << x << "," << y;
      }
  }
}

TEST_F(RenderToCanvasTest, OtherFormatsGoInStrips) {
  TIEBitmap g(5, 10, ie8g);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) g.SetPixel8(x, y, uint8_t(20 * y + x));
  const int32_t L = IEBitmapRowLen(10, 24, 32);
  // A row of ten 24-bit pixels is padded from 30 to 32 bytes, so this is 391: enough for three
  // rows at 4 x 32 bytes, too little for a fourth.
  g.MinFileSize = int64_t(L) * 3 * 4 + 7;  // three rows per strip
  auto s = Surface(10, 20);
  g.RenderToCanvas(s->Canvas(), 0, 0, 10, 20, rfLanczos3, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) {
      // Lanczos is requested, yet an 8-bit grey image is enlarged by plain pixel repetition.
      const uint8_t v = uint8_t(20 * (y / 2) + x / 2);
      ASSERT_EQ(At(s.get(), x, y), (TIEColorTripleRec{v, v, v})) << x << "," << y;
    }
  std::vector<std::string> strips;
  for (const std::string& l : LogLines())
    if (l.rfind("TIEBitmap.RenderToCanvas: PrintPict", 0) == 0 || l.rfind("TIEBitmap.RenderToCanvas: strip", 0) == 0 ||
        l.rfind("TIEBitmap.RenderToCanvas: alloc", 0) == 0)
      strips.push_back(l.substr(std::string("TIEBitmap.RenderToCanvas: ").size()));
  // Twenty rows in steps of three make seven strips; the last, from row 18, has two rows.
  EXPECT_EQ(strips, (std::vector<std::string>{"stripHeight=3", "allocating 10x20", "PrintPict y=0", "PrintPict y=3",
                                              "PrintPict y=6", "PrintPict y=9", "PrintPict y=12", "PrintPict y=15",
                                              "PrintPict y=18"}));
}

TEST(HintBox, StaysInsideAndKeepsWhatWasUnder) {
  auto s = Surface(100, 60);
  s->Canvas()->Pixels(95, 55);
  TFont font;
  font.SetName("Arial");
  font.SetHeight(13);
  TBrush brush;
  brush.SetColor(clYellow);
  TBitmap under;
  // This position would leave the surface at the right and at the top. The call writes the
  // corrected position back into x and y.
  int32_t x = 90, y = -10;
  IEDrawHintBox(s->Canvas(), x, y, "Hi", &font, &brush, &under, 100, 60, clWhite, clGray);
  const int32_t w = under.Width(), h = under.Height();
  EXPECT_EQ(x, 100 - w - 1);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(h, s->Canvas()->TextHeight("Hi") + 12);
  // The saved copy must hold the ground from before the box was drawn, so a point that is now
  // covered still reads fuchsia here.
  EXPECT_EQ(under.Canvas()->Pixels(w - 2, h - 2), ColorToRGB(clFuchsia));
  // The frame starts 6 pixels in from the left and top but reaches the last column and row of the
  // area.
  EXPECT_EQ(s->Canvas()->Pixels(x + 6, y + 6), ColorToRGB(clWhite)) << "top-left frame";
  EXPECT_EQ(s->Canvas()->Pixels(x + w - 1, y + h - 1), ColorToRGB(clGray)) << "bottom-right frame";
  EXPECT_EQ(s->Canvas()->Pixels(x + 7, y + h - 3), ColorToRGB(clYellow)) << "inside";
  EXPECT_EQ(s->Canvas()->Pixels(x + 2, y + 2), ColorToRGB(clFuchsia)) << "the shadow margin stays";
  EXPECT_EQ(IEDrawDibOpen(), 0);
}

}  // namespace canvas_test_cpp
