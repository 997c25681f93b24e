// Packed DIBs and YUV video frames into image buffers: every depth and
// compression, negative heights, run-length data, truncated blocks, the
// frame formats against the conversion formula written here, round trips
// with the DIB writer, and the filtered resolution adjustment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/winapi/WinBase.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/PictureLimits.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace dib_test_cpp {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 40-byte header, then Extra (colour table or masks), then Pixels.
Bytes MakeDib(int32_t w, int32_t h, int bits, uint32_t compression, const Bytes& extra, const Bytes& pixels,
              uint32_t clrUsed = 0) {
  Bytes b(40);
  Put(b, 0, 40, 4);
  Put(b, 4, uint32_t(w), 4);
  Put(b, 8, uint32_t(h), 4);
  Put(b, 12, 1, 2);
  Put(b, 14, uint32_t(bits), 2);
  Put(b, 16, compression, 4);
  Put(b, 32, clrUsed, 4);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Table(int n) {  // entry i = (i * 10, i * 20, i * 30) as blue, green, red
  Bytes t;
  for (int i = 0; i < n; ++i) t.insert(t.end(), {uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30), 0});
  return t;
}

TIEColorTripleRec Entry(int i) { return TIEColorTripleRec{uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30)}; }

TIEColorTripleRec At(TIEBitmap& b, int32_t x, int32_t y) {
  return static_cast<const TIEColorTripleRec*>(b.Scanline(y))[x];
}

uint16_t Read(Bytes& dib, TIEBitmap& out) { return IEDIBToIEBitmap(dib.data(), dib.size(), &out, nullptr, 0, true); }

// Palette indexes (x + 2y) mod 16 over a 5 x 3 image, rows stored bottom-up.
TEST(DibRead, EveryDepthAndBothRowOrders) {
  const int32_t w = 5, h = 3;
  auto index = [](int32_t x, int32_t y) { return (x + 2 * y) % 16; };
  for (bool topDown : {false, true}) {
    auto stored = [&](int32_t s) { return topDown ? s : h - 1 - s; };  // image row of stored row s
    const int32_t hh = topDown ? -h : h;
    struct Case {
      int bits;
      uint32_t compression;
      Bytes extra;
      std::function<void(uint8_t*, int32_t, int32_t)> put;  // writes pixel (x, y) of a row
      std::function<TIEColorTripleRec(int32_t, int32_t)> want;
    };
    auto rgb = [&](int32_t x, int32_t y) { return TIEColorTripleRec{uint8_t(x * 40), uint8_t(y * 80), uint8_t(200)}; };
    Bytes masks565(12);
    Put(masks565, 0, 0xF800, 4);
    Put(masks565, 4, 0x07E0, 4);
    Put(masks565, 8, 0x001F, 4);
    Bytes masks32(12);
    Put(masks32, 0, 0xFF0000, 4);
    Put(masks32, 4, 0xFF00, 4);
    Put(masks32, 8, 0xFF, 4);
    std::vector<Case> cases = {
        {4, 0, Table(16),
         [&](uint8_t* r, int32_t x, int32_t y) { r[x / 2] |= uint8_t(index(x, y) << ((x & 1) ? 0 : 4)); },
         [&](int32_t x, int32_t y) { return Entry(index(x, y)); }},
        {8, 0, Table(256), [&](uint8_t* r, int32_t x, int32_t y) { r[x] = uint8_t(index(x, y)); },
         [&](int32_t x, int32_t y) { return Entry(index(x, y)); }},
        {16, 0, {},
         [&](uint8_t* r, int32_t x, int32_t y) {
           const uint32_t v = uint32_t(x) << 10 | uint32_t(y * 3) << 5 | uint32_t(x + y);
           r[2 * x] = uint8_t(v), r[2 * x + 1] = uint8_t(v >> 8);
         },
         [&](int32_t x, int32_t y) {
           return TIEColorTripleRec{uint8_t((x + y) << 3), uint8_t((y * 3) << 3), uint8_t(x << 3)};
         }},
        {16, 3, masks565, [&](uint8_t* r, int32_t x, int32_t) { r[2 * x] = r[2 * x + 1] = x == 0 ? 0xFF : 0; },
         [&](int32_t x, int32_t) { return x == 0 ? TIEColorTripleRec{248, 252, 248} : TIEColorTripleRec{0, 0, 0}; }},
        {24, 0, {},
         [&](uint8_t* r, int32_t x, int32_t y) {
           const TIEColorTripleRec p = rgb(x, y);
           std::memcpy(r + 3 * x, &p, 3);
         },
         rgb},
        {32, 0, {},
         [&](uint8_t* r, int32_t x, int32_t y) {
           const TIEColorTripleRec p = rgb(x, y);
           std::memcpy(r + 4 * x, &p, 3);
           r[4 * x + 3] = 77;
         },
         rgb},
        {32, 3, masks32,
         [&](uint8_t* r, int32_t x, int32_t y) {
           const TIEColorTripleRec p = rgb(x, y);
           std::memcpy(r + 4 * x, &p, 3);
         },
         rgb},
    };
    for (const Case& c : cases) {
      const size_t rowLen = size_t((w * c.bits + 31) / 32) * 4;
      Bytes px(rowLen * h, 0);
      for (int32_t s = 0; s < h; ++s)
        for (int32_t x = 0; x < w; ++x) c.put(px.data() + size_t(s) * rowLen, x, stored(s));
      Bytes dib = MakeDib(w, hh, c.bits, c.compression, c.extra, px);
      TIEBitmap out;
      EXPECT_EQ(Read(dib, out), c.bits);
      ASSERT_EQ(out.PixelFormat(), ie24RGB);
      ASSERT_EQ(out.Height(), h) << c.bits << " top-down " << topDown;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(At(out, x, y), c.want(x, y)) << c.bits << "/" << c.compression << " " << x << "," << y
                                                 << " top-down " << topDown;
    }
    // 1 bit: the colour table is ignored, a set bit is white.
    Bytes px(8, 0);
    px[topDown ? 0 : 4] = 0xA0;  // image row 0: pixels 0 and 2
    Bytes dib = MakeDib(3, topDown ? -2 : 2, 1, 0, Bytes{9, 9, 9, 0, 1, 1, 1, 0}, px);
    TIEBitmap out;
    Read(dib, out);
    ASSERT_EQ(out.PixelFormat(), ie1g);
    EXPECT_TRUE(IEGetBit(out.Scanline(0), 0));
    EXPECT_FALSE(IEGetBit(out.Scanline(0), 1));
    EXPECT_TRUE(IEGetBit(out.Scanline(0), 2));
    EXPECT_FALSE(IEGetBit(out.Scanline(1), 0));
  }
}

TEST(DibRead, RunLengthData) {
  // RLE8, 4 x 2: bottom row a run of four 5s; top row three literal pixels
  // 1, 2, 3 (padded) and a run of one 7.
  const Bytes rle8 = {4, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 7, 0, 0, 0, 1};
  Bytes dib = MakeDib(4, 2, 8, 1, Table(256), rle8);
  TIEBitmap out;
  EXPECT_EQ(Read(dib, out), 8);
  ASSERT_EQ(out.PixelFormat(), ie24RGB);
  const int top[4] = {1, 2, 3, 7};
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(At(out, x, 1), Entry(5));
    EXPECT_EQ(At(out, x, 0), Entry(top[x])) << x;
  }
  // RLE4, 5 x 1: a run of five alternating 2, 9.
  const Bytes rle4 = {5, 0x29, 0, 0, 0, 1};
  dib = MakeDib(5, 1, 4, 2, Table(16), rle4);
  Read(dib, out);
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(At(out, x, 0), Entry(x % 2 ? 9 : 2)) << x;
  // A code cut short is an error.
  dib = MakeDib(4, 2, 8, 1, Table(256), Bytes{0, 3, 1});
  EXPECT_THROW(Read(dib, out), EInvalidGraphic);
}

TEST(DibRead, TruncatedOrWrongBlocksRaise) {
  const Bytes px(12 * 2, 0);
  const Bytes good = MakeDib(3, 2, 24, 0, {}, px);
  struct Case {
    const char* what;
    Bytes dib;
  } cases[] = {
      {"short header", Bytes(good.begin(), good.begin() + 39)},
      {"rows cut", Bytes(good.begin(), good.end() - 1)},
      {"header size past the block", [&] { Bytes b = good; Put(b, 0, 4000, 4); return b; }()},
      {"header size below 40", [&] { Bytes b = good; Put(b, 0, 12, 4); return b; }()},
      {"width 0", [&] { Bytes b = good; Put(b, 4, 0, 4); return b; }()},
      {"height 0", [&] { Bytes b = good; Put(b, 8, 0, 4); return b; }()},
      {"lowest height", [&] { Bytes b = good; Put(b, 8, 0x80000000u, 4); return b; }()},
      {"huge", [&] { Bytes b = good; Put(b, 4, 1u << 20, 4); Put(b, 8, 1u << 20, 4); return b; }()},
      {"colour table cut", MakeDib(2, 2, 8, 0, Table(100), {})},
      {"colour count past the block", MakeDib(2, 2, 8, 0, Table(2), Bytes(8, 0), 5000)},
      {"masks cut", MakeDib(2, 2, 16, 3, Bytes(8, 0), {})},
  };
  for (Case& c : cases) {
    TIEBitmap out;
    EXPECT_THROW(Read(c.dib, out), EInvalidGraphic) << c.what;
  }
  // Masks wider than the pixel read as nothing, without undefined shifts.
  {
    Bytes wide(12, 0xFF);
    Bytes dib = MakeDib(2, 1, 16, 3, wide, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    TIEBitmap out;
    EXPECT_EQ(Read(dib, out), 16);
    EXPECT_EQ(At(out, 0, 0).rgbtRed, 0);
  }
  // The same through a global block: its own size bounds the reading.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, good.size() - 1);
  std::memcpy(GlobalLock(block), good.data(), good.size() - 1);
  GlobalUnlock(block);
  TIEBitmap out;
  EXPECT_THROW(IEDIBToIEBitmap(block, 0, &out, nullptr, 0, false), EInvalidGraphic);
  GlobalFree(block);
}

TEST(DibRead, RoundTripsThroughTheWriter) {
  TestRng rng(21);
  for (TIEPixelFormat pf : {ie1g, ie8g, ie8p, ie24RGB}) {
    TIEBitmap src(13, 7, pf);
    if (pf == ie8p)
      for (int i = 0; i < 256; ++i) src.SetPaletteEntry(i, TIEColorTripleRec{rng.Byte(), rng.Byte(), rng.Byte()});
    for (int32_t y = 0; y < 7; ++y) {
      auto* p = static_cast<uint8_t*>(src.Scanline(y));
      for (int32_t i = 0; i < src.RowLen(); ++i) p[i] = rng.Byte();
    }
    HGLOBAL dib = _CopyBitmaptoDIBEx(&src, 0, 0, 0, 0);
    TIEBitmap out;
    EXPECT_EQ(IEDIBToIEBitmap(dib, 0, &out, nullptr, 0, false), IEPixelFormatBits[pf]);
    GlobalFree(dib);
    TIEBitmap want;
    want.Assign(&src);
    if (pf != ie1g) want.SetPixelFormat(ie24RGB);
    ASSERT_EQ(out.PixelFormat(), want.PixelFormat());
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x)
        if (pf == ie1g) {
          ASSERT_EQ(IEGetBit(out.Scanline(y), x), IEGetBit(want.Scanline(y), x)) << x << "," << y;
        } else {
          ASSERT_EQ(At(out, x, y), At(want, x, y)) << int(pf) << " " << x << "," << y;
        }
  }
}

// --- video frames --------------------------------------------------------------

TIEColorTripleRec YUV(int y, int u, int v) {
  auto c = [](double d) { return uint8_t(std::clamp(std::nearbyint(d), 0.0, 255.0)); };
  const double l = 1.164 * (y - 16);
  return TIEColorTripleRec{c(l + 2.018 * (u - 128)), c(l - 0.813 * (v - 128) - 0.391 * (u - 128)),
                           c(l + 1.596 * (v - 128))};
}

uint32_t Code(const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }

// Frames built from per-pixel Y and per-group U, V by each format's layout;
// odd widths end in a part-filled group whose pixels inside the width count.
TEST(DibRead, PackedYUVFrames) {
  struct Fmt {
    const char* code;
    int px, bytes;
  } fmts[] = {{"IYU1", 4, 6}, {"IYU2", 1, 3}, {"UYVY", 2, 4}, {"UYNV", 2, 4}, {"cyuv", 2, 4}, {"YUY2", 2, 4},
              {"YUNV", 2, 4}, {"YVYU", 2, 4}, {"Y41P", 8, 12}, {"Y211", 4, 4}, {"CLJR", 4, 4}};
  TestRng rng(22);
  for (const Fmt& f : fmts) {
    for (int32_t w : {8, 7, 5}) {
      const int32_t h = 3;
      const int32_t groups = (w + f.px - 1) / f.px;
      const size_t rowBytes = size_t(groups * f.bytes);
      Bytes frame(rowBytes * h);
      std::vector<TIEColorTripleRec> want(size_t(w * h));
      const std::string c = f.code;
      const bool bottomUp = c == "Y41P" || c == "cyuv";
      for (int32_t s = 0; s < h; ++s) {
        const int32_t row = bottomUp ? h - 1 - s : s;
        for (int32_t g = 0; g < groups; ++g) {
          uint8_t* q = frame.data() + size_t(s) * rowBytes + size_t(g * f.bytes);
          int Y[8], U[2], V[2];
          const bool clj = c == "CLJR";
          for (int& v : Y) v = clj ? rng.Byte() % 32 : 16 + rng.Byte() % 220;
          for (int k = 0; k < 2; ++k) U[k] = clj ? rng.Byte() % 64 : rng.Byte(), V[k] = clj ? rng.Byte() % 64 : rng.Byte();
          int half = 4;  // pixels that share U[0], V[0]
          if (c == "IYU1")
            q[0] = uint8_t(U[0]), q[1] = uint8_t(Y[0]), q[2] = uint8_t(Y[1]), q[3] = uint8_t(V[0]), q[4] = uint8_t(Y[2]),
            q[5] = uint8_t(Y[3]);
          if (c == "IYU2") q[0] = uint8_t(U[0]), q[1] = uint8_t(Y[0]), q[2] = uint8_t(V[0]);
          if (c == "UYVY" || c == "UYNV" || c == "cyuv")
            q[0] = uint8_t(U[0]), q[1] = uint8_t(Y[0]), q[2] = uint8_t(V[0]), q[3] = uint8_t(Y[1]);
          if (c == "YUY2" || c == "YUNV") q[0] = uint8_t(Y[0]), q[1] = uint8_t(U[0]), q[2] = uint8_t(Y[1]), q[3] = uint8_t(V[0]);
          if (c == "YVYU") q[0] = uint8_t(Y[0]), q[1] = uint8_t(V[0]), q[2] = uint8_t(Y[1]), q[3] = uint8_t(U[0]);
          if (c == "Y41P") {
            const uint8_t l[12] = {uint8_t(U[0]), uint8_t(Y[0]), uint8_t(V[0]), uint8_t(Y[1]), uint8_t(U[1]), uint8_t(Y[2]),
                                   uint8_t(V[1]), uint8_t(Y[3]), uint8_t(Y[4]), uint8_t(Y[5]), uint8_t(Y[6]), uint8_t(Y[7])};
            std::memcpy(q, l, 12);
          }
          if (c == "Y211") {
            Y[1] = Y[0], Y[3] = Y[2];
            q[0] = uint8_t(Y[0]), q[1] = uint8_t(U[0]), q[2] = uint8_t(Y[2]), q[3] = uint8_t(V[0]);
          }
          if (clj) {
            const uint32_t word = uint32_t(V[0]) | uint32_t(U[0]) << 6 | uint32_t(Y[0]) << 12 | uint32_t(Y[1]) << 17 |
                                  uint32_t(Y[2]) << 22 | uint32_t(Y[3]) << 27;
            for (int k = 0; k < 4; ++k) q[k] = uint8_t(word >> (8 * k));
          }
          if (c != "Y41P") half = 8;
          for (int i = 0; i < f.px && g * f.px + i < w; ++i) {
            const int k = i < half ? 0 : 1;
            want[size_t(row * w + g * f.px + i)] = YUV(Y[i], U[k], V[k]);
          }
        }
      }
      Bytes head = MakeDib(w, h, 16, Code(f.code), {}, {});
      TIEBitmap out;
      IEDIBToIEBitmap(head.data(), head.size(), &out, frame.data(), frame.size(), true);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(At(out, x, y), want[size_t(y * w + x)]) << c << " width " << w << " at " << x << "," << y;
      EXPECT_THROW(IEDIBToIEBitmap(head.data(), head.size(), &out, frame.data(), frame.size() - 1, true),
                   EInvalidGraphic)
          << c;
    }
  }
}

// Frames that ffmpeg packs from planar samples (a lossless repacking) read
// as those samples say: each layout's byte order is the one that capture
// software writes, not only the one these tests assume.
TEST(DibRead, FramesPackedByFfmpeg) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  const int32_t w = 16, h = 8;
  struct Case {
    const char *code, *packed, *planar;
    int bits, sx, sy;
  } cases[] = {{"YUY2", "yuyv422", "yuv422p", 16, 2, 1}, {"YUNV", "yuyv422", "yuv422p", 16, 2, 1},
               {"UYVY", "uyvy422", "yuv422p", 16, 2, 1}, {"UYNV", "uyvy422", "yuv422p", 16, 2, 1},
               {"YVYU", "yvyu422", "yuv422p", 16, 2, 1}, {"I420", "yuv420p", "yuv420p", 12, 2, 2},
               {"IYUV", "yuv420p", "yuv420p", 12, 2, 2}};
  for (const Case& c : cases) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const vtest::CommandResult planar = vtest::RunCommand(
        "ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -pix_fmt " + c.planar +
        " -f rawvideo -");
    ASSERT_TRUE(planar.Ok()) << planar.Stderr;
    const vtest::CommandResult packed =
        vtest::RunCommand(std::string("ffmpeg -v error -f rawvideo -pix_fmt ") + c.planar + " -s " + size +
                              " -i - -pix_fmt " + c.packed + " -f rawvideo -",
                          30000, planar.Stdout);
    ASSERT_TRUE(packed.Ok()) << packed.Stderr;
    const int32_t cw = w / c.sx, ch = h / c.sy;
    ASSERT_EQ(planar.Stdout.size(), size_t(w * h + 2 * cw * ch)) << c.code;
    const uint8_t* Y = planar.Stdout.data();
    const uint8_t* U = Y + w * h;
    const uint8_t* V = U + cw * ch;
    Bytes head = MakeDib(w, h, c.bits, Code(c.code), {}, {});
    TIEBitmap out;
    IEDIBToIEBitmap(head.data(), head.size(), &out, packed.Stdout.data(), packed.Stdout.size(), true);
    ASSERT_EQ(out.Width(), w);
    ASSERT_EQ(out.Height(), h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = size_t((y / c.sy) * cw + x / c.sx);
        ASSERT_EQ(At(out, x, y), YUV(Y[y * w + x], U[at], V[at])) << c.code << " at " << x << "," << y;
      }
  }
}

TEST(DibRead, PlanarYUVFramesAndTheWhitePoint) {
  struct Fmt {
    const char* code;
    int step;
    bool uFirst;
  } fmts[] = {{"YV12", 2, false}, {"I420", 2, true}, {"IYUV", 2, true}, {"YVU9", 4, false}};
  TestRng rng(23);
  const int32_t w = 8, h = 8;
  for (const Fmt& f : fmts) {
    const int32_t cw = w / f.step, ch = h / f.step;
    Bytes frame(size_t(w * h + 2 * cw * ch));
    for (uint8_t& b : frame) b = rng.Byte();
    const uint8_t* u = frame.data() + w * h + (f.uFirst ? 0 : cw * ch);
    const uint8_t* v = frame.data() + w * h + (f.uFirst ? cw * ch : 0);
    Bytes head = MakeDib(w, h, 12, Code(f.code), {}, {});
    TIEBitmap out;
    IEDIBToIEBitmap(head.data(), head.size(), &out, frame.data(), frame.size(), true);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = size_t((y / f.step) * cw + x / f.step);
        ASSERT_EQ(At(out, x, y), YUV(frame[size_t(y * w + x)], u[at], v[at])) << f.code << " " << x << "," << y;
      }
  }
  // Y 235 with neutral chroma is white.
  Bytes uyvy = {128, 235, 128, 235, 128, 235, 128, 235};
  Bytes head = MakeDib(4, 1, 16, Code("UYVY"), {}, {});
  TIEBitmap out;
  IEDIBToIEBitmap(head.data(), head.size(), &out, uyvy.data(), uyvy.size(), true);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(out, x, 0), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_THROW(IEDIBToIEBitmap(head.data(), head.size(), &out, nullptr, 0, true), EInvalidGraphic);
}

TEST(DibRead, IntoADibBitmap) {
  // An 8-bit DIB is drawn through the DIB stretch, an RLE one and frames
  // through the readers: all match the image-buffer reader.
  Bytes px(4 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 % 256);
  Bytes frame = {90, 60, 200, 120, 30, 240, 16, 100};
  std::vector<std::pair<Bytes, Bytes>> cases = {
      {MakeDib(3, -3, 8, 0, Table(256), px), {}},
      {MakeDib(4, 2, 8, 1, Table(256), Bytes{4, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 7, 0, 0, 0, 1}), {}},
      {MakeDib(4, 1, 16, Code("YUY2"), {}, {}), frame},
      // A frame whose header claims 1 bit per pixel is still 24-bit.
      {MakeDib(4, 1, 1, Code("YUY2"), {}, {}), frame},
  };
  for (auto& [dib, bits] : cases) {
    TIEBitmap want;
    IEDIBToIEBitmap(dib.data(), dib.size(), &want, bits.empty() ? nullptr : bits.data(), bits.size(), true);
    ASSERT_EQ(want.PixelFormat(), ie24RGB);
    TIEDibbitmap got;
    IEDIBToDibbitmap(dib.data(), dib.size(), &got, bits.empty() ? nullptr : bits.data(), bits.size(), true);
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    for (int32_t y = 0; y < want.Height(); ++y)
      for (int32_t x = 0; x < want.Width(); ++x)
        ASSERT_EQ(static_cast<const TIEColorTripleRec*>(got.Scanline(y))[x], At(want, x, y)) << x << "," << y;
  }
}

TEST(DibRead, ClipboardFormatIsRegisteredAtStartUp) {
  EXPECT_NE(IEPictorRawClipboardFormat, 0u);
  EXPECT_EQ(IEPictorRawClipboardFormat, RegisterClipboardFormat("PICTOR RAW FORMAT"));
}

// The filtered resolution adjustment resamples a 24-bit copy with the fast
// linear filter; the alpha channel is stretched beside it.
TEST(DibRead, FilteredAdjustDPI) {
  TPictorIO io(nullptr);
  TIEBitmap* work = io.WorkBitmap();
  work->Allocate(60, 30, ie8g);
  TestRng rng(24);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 60; ++x) static_cast<uint8_t*>(work->Scanline(y))[x] = uint8_t(x * 4 + (rng.Byte() & 3));
  work->AlphaChannel()->Fill(200);
  TIEBitmap want24;
  want24.Assign(work);
  want24.RemoveAlphaChannel();
  want24.SetPixelFormat(ie24RGB);
  TIEBitmap want(60, 60, ie24RGB);
  _ResampleEx(&want24, &want, rfFastLinear, nullptr, nullptr);
  io.FilteredAdjustDPI = true;
  io.Params()->Width = 60;
  io.Params()->Height = 30;
  io.Params()->DpiX = 200;
  io.Params()->DpiY = 100;
  io.AdjustDPI();
  ASSERT_EQ(work->PixelFormat(), ie24RGB);
  ASSERT_EQ(work->Height(), 60);
  for (int32_t y = 0; y < 60; ++y) ASSERT_EQ(RowBytes(*work, y), RowBytes(want, y)) << y;
  ASSERT_TRUE(work->HasAlphaChannel());
  EXPECT_EQ(work->AlphaChannel()->Height(), 60);
  EXPECT_EQ(static_cast<uint8_t*>(work->AlphaChannel()->Scanline(59))[59], 200);
}

// --- sizes against the bytes present and the memory limit ---------------------

// Packed DIBs whose header declares more than the bytes behind it hold, or
// more than one picture may take in memory, are refused before the image
// buffer is allocated, so the caller's buffer keeps what it held.
using vtest::AvailableMemory;

// Reads Dib into a 3 x 2 grey buffer; the text of the refusal, or "" when
// the DIB was read. A refusal must leave the buffer as it was.
std::string ReadOrRefusal(Bytes& Dib, const void* Bits = nullptr, size_t BitsSize = 0) {
  TIEBitmap out(3, 2, ie8g);
  try {
    IEDIBToIEBitmap(Dib.data(), Dib.size(), &out, Bits, BitsSize, true);
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(out.Width(), 3) << e.Message;
    EXPECT_EQ(out.Height(), 2) << e.Message;
    EXPECT_EQ(out.PixelFormat(), ie8g) << e.Message;
    return e.Message;
  }
  EXPECT_NE(out.Width(), 3);
  return "";
}

TEST(DibLimits, PicturesAboveTheMemoryLimitAreRefusedBeforeAllocation) {
  // 2000 x 1000 at 24 bits: rows of 6000 bytes, 6,000,000 bytes in all,
  // every row present. One picture may take half the available memory.
  Bytes dib = MakeDib(2000, 1000, 24, 0, {}, Bytes(6000000, 77));
  {
    AvailableMemory memory(12000000);
    EXPECT_EQ(ReadOrRefusal(dib), "");
  }
  {
    AvailableMemory memory(11999999);
    const std::string why = ReadOrRefusal(dib);
    EXPECT_NE(why.find("2000 x 1000"), std::string::npos) << why;
    EXPECT_NE(why.find("MiB a picture may take"), std::string::npos) << why;
  }
  // The same through the drawing surface of the DIB-section bitmap.
  AvailableMemory memory(1000000);
  TIEDibbitmap surface;
  EXPECT_THROW(IEDIBToDibbitmap(dib.data(), dib.size(), &surface, nullptr, 0, true), EInvalidGraphic);
  EXPECT_EQ(surface.Bits, nullptr);
}

TEST(DibLimits, RunLengthBodiesMustBeAbleToDrawTheDeclaredSize) {
  AvailableMemory memory(int64_t(1) << 40);  // memory is no bound here
  const Bytes endOfBitmap = {0, 1};
  // Any body may declare 2^24 pixels (a frame that changed nowhere is one
  // end-of-bitmap code); beyond that 4096 pixels per byte present.
  Bytes free = MakeDib(4096, 4096, 8, 1, Table(256), endOfBitmap);
  EXPECT_EQ(ReadOrRefusal(free), "");
  Bytes over = MakeDib(4097, 4096, 8, 1, Table(256), endOfBitmap);
  EXPECT_NE(ReadOrRefusal(over).find("run-length data is too short"), std::string::npos);
  // 2^28 pixels (768 MB of buffer) declared by a two-byte body, at 8 and 4 bits.
  Bytes huge8 = MakeDib(16384, 16384, 8, 1, Table(256), endOfBitmap);
  EXPECT_NE(ReadOrRefusal(huge8).find("run-length data is too short"), std::string::npos);
  Bytes huge4 = MakeDib(16384, 16384, 4, 2, Table(16), endOfBitmap);
  EXPECT_NE(ReadOrRefusal(huge4).find("run-length data is too short"), std::string::npos);
  // 4097 rows of 4096 pixels are drawable from 4097 bytes and more.
  Bytes body(4097, 0);
  body[0] = 0, body[1] = 1;
  Bytes enough = MakeDib(4097, 4096, 8, 1, Table(256), body);
  EXPECT_EQ(ReadOrRefusal(enough), "");
}

TEST(DibLimits, MissingRowsAndFramesAreFoundBeforeAllocation) {
  Bytes rows = MakeDib(1000, 1000, 24, 0, {}, Bytes(3000 * 999, 1));
  EXPECT_NE(ReadOrRefusal(rows).find("pixel rows are truncated"), std::string::npos);
  Bytes rows8 = MakeDib(64, 64, 8, 0, Table(256), Bytes(64 * 63, 1));
  EXPECT_NE(ReadOrRefusal(rows8).find("pixel rows are truncated"), std::string::npos);
  // A UYVY frame of 640 x 480 needs 614400 bytes, an I420 one 460800.
  Bytes head = MakeDib(640, 480, 16, uint32_t('U') | uint32_t('Y') << 8 | uint32_t('V') << 16 | uint32_t('Y') << 24, {}, {});
  Bytes frame(614399, 128);
  EXPECT_NE(ReadOrRefusal(head, frame.data(), frame.size()).find("video frame is truncated"), std::string::npos);
  frame.push_back(128);
  EXPECT_EQ(ReadOrRefusal(head, frame.data(), frame.size()), "");
  Bytes planar = MakeDib(640, 480, 12, uint32_t('I') | uint32_t('4') << 8 | uint32_t('2') << 16 | uint32_t('0') << 24, {}, {});
  Bytes planes(460799, 128);
  EXPECT_NE(ReadOrRefusal(planar, planes.data(), planes.size()).find("video frame is truncated"), std::string::npos);
  planes.push_back(128);
  EXPECT_EQ(ReadOrRefusal(planar, planes.data(), planes.size()), "");
}

}  // namespace dib_test_cpp
