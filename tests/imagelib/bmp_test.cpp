// The BMP filter: reading, writing and the checks on what a file claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace bmp_test_cpp {

struct TBmpSpec {
  int32_t Width = 2, Height = 2;
  int32_t Bits = 24;
  uint32_t Compression = 0;
  uint32_t HeaderSize = 40;
  int32_t PixelsPerMetre = 0;
  std::vector<uint32_t> Palette;  // 0x00RRGGBB entries
  std::vector<uint32_t> Masks;    // after the header for a 40-byte header, else inside it
  std::vector<uint8_t> Data;      // rows as stored
  uint32_t ColorsUsed = 0;
};

void PutLE(std::string& S, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; i++) S += char((V >> (8 * i)) & 255);
}

std::string MakeBmp(const TBmpSpec& B) {
  std::string h;
  PutLE(h, B.HeaderSize, 4);
  PutLE(h, uint32_t(B.Width), 4);
  PutLE(h, uint32_t(B.Height), 4);
  PutLE(h, 1, 2);
  PutLE(h, uint32_t(B.Bits), 2);
  PutLE(h, B.Compression, 4);
  PutLE(h, uint32_t(B.Data.size()), 4);
  PutLE(h, uint32_t(B.PixelsPerMetre), 4);
  PutLE(h, uint32_t(B.PixelsPerMetre), 4);
  PutLE(h, B.ColorsUsed ? B.ColorsUsed : uint32_t(B.Palette.size()), 4);
  PutLE(h, 0, 4);
  if (B.HeaderSize > 40) {
    for (uint32_t m : B.Masks) PutLE(h, m, 4);
    h.resize(B.HeaderSize, '\0');
  }
  for (uint32_t c : B.Palette) PutLE(h, c, 4);
  if (B.HeaderSize == 40)
    for (uint32_t m : B.Masks) PutLE(h, m, 4);
  std::string f = "BM";
  PutLE(f, uint32_t(14 + h.size() + B.Data.size()), 4);
  PutLE(f, 0, 4);
  PutLE(f, uint32_t(14 + h.size()), 4);
  return f + h + std::string(B.Data.begin(), B.Data.end());
}

struct TRead : TFilterReadState {
  void Run(const std::string& File, bool IgnoreAlpha = false) {
    TMemoryStream m;
    m.Write(File.data(), int64_t(File.size()));
    m.SetPosition(0);
    TIEProgressRec p;
    p.Aborting = &Aborting;
    IEReadBMPStream(&m, &Bitmap, 0, Params, p, false, false, Mask, IgnoreAlpha);
  }
};

TIEColorTripleRec Px(TIEBitmap& B, int X, int Y) { return B.GetPixel24(X, Y); }

TEST(BmpRead, TwentyFourBitsBottomUpAndTopDownAgree) {
  TBmpSpec s;
  // Bottom-up: the first stored row is the bottom one. Rows padded to 8 bytes.
  s.Data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  s.PixelsPerMetre = 2835;
  TRead up;
  up.Run(MakeBmp(s));
  ASSERT_FALSE(up.Aborting);
  EXPECT_EQ(up.Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(Px(up.Bitmap, 0, 1), (TIEColorTripleRec{1, 2, 3}));
  EXPECT_EQ(Px(up.Bitmap, 1, 0), (TIEColorTripleRec{10, 11, 12}));
  EXPECT_EQ(up.Params.BitsPerSample, 8);
  EXPECT_EQ(up.Params.SamplesPerPixel, 3);
  EXPECT_EQ(up.Params.BMPHeaderKind, 1);
  EXPECT_EQ(up.Params.DpiX, 72);
  s.Height = -2;
  s.Data = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
  s.PixelsPerMetre = 0;
  TRead down;
  down.Run(MakeBmp(s));
  EXPECT_EQ(down.Params.Height, 2);
  EXPECT_EQ(down.Params.DpiX, 300);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++) EXPECT_EQ(Px(down.Bitmap, x, y), Px(up.Bitmap, x, y));
}

// A stream whose reads stop at Limit bytes while its size is the whole
// file's, as a pipe or a connection that breaks off.
struct TBrokenOffStream : TMemoryStream {
  int64_t Limit = INT64_MAX;
  int64_t Read(void* Buffer, int64_t Count) override {
    return TMemoryStream::Read(Buffer, std::clamp<int64_t>(Limit - Position(), 0, Count));
  }
};

TEST(BmpRead, RowsAnAbortLeavesUnreadAreClear) {
  // Seven pixels a row (padding in both depths), four rows stored bottom-up
  // with padding bytes of 0, read into a bitmap that held another picture
  // of the same size whose memory is reused: whole, stopped before its third
  // row, and from a stream that breaks off inside its second row.
  for (int bits : {24, 1}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    TBmpSpec s;
    s.Width = 7;
    s.Height = 4;
    s.Bits = bits;
    if (bits == 1) s.Palette = {0x000000, 0xFFFFFF};
    const int stored = bits == 24 ? 24 : 4;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < stored; ++k) s.Data.push_back(bits == 24 && k < 21 ? uint8_t(10 * r + k + 1) : bits == 1 && k == 0 ? 0xAA : 0);
    const int cut = bits == 24 ? 10 : 1;  // the bytes of the second row a broken-off read gives
    for (const std::string how : {"whole", "stopped", "short"}) {
      const bool stop = how == "stopped", shortFile = how == "short";
      TRead r;
      r.Bitmap.MinFileSize = INT64_MAX;
      r.Bitmap.Allocate(7, 4, bits == 24 ? ie24RGB : ie1g);
      r.Bitmap.Fill(77);
      TBrokenOffStream m;
      const std::string file = MakeBmp(s);
      if (shortFile) m.Limit = int64_t(file.size() - s.Data.size()) + stored + cut;
      m.Write(file.data(), int64_t(file.size()));
      m.SetPosition(0);
      TIEProgressRec p;
      p.Aborting = &r.Aborting;
      p.OnProgress = [&](TObject*, int32_t Percent) { r.Aborting = r.Aborting || (stop && Percent >= 50); };
      IEReadBMPStream(&m, &r.Bitmap, 0, r.Params, p, false, false, r.Mask, false);
      EXPECT_EQ(r.Aborting, stop || shortFile);
      for (int32_t y = 0; y < 4; ++y) {
        SCOPED_TRACE("row " + std::to_string(y) + ", " + how);
        const auto* row = static_cast<const uint8_t*>(r.Bitmap.Scanline(y));
        const int file_row = 3 - y;  // bottom-up
        for (int32_t k = 0; k < r.Bitmap.RowLen(); ++k) {
          const bool unread = (stop && file_row >= 2) || (shortFile && (file_row >= 2 || (file_row == 1 && k >= cut)));
          const uint8_t want = unread ? 0 : s.Data[size_t(file_row * stored + k)];
          EXPECT_EQ(row[k], want) << "byte " << k;
        }
      }
    }
  }
}

TEST(BmpRead, ThirtyTwoBitAlphaOnlyWhenMixed) {
  for (bool topDown : {false, true}) {
    TBmpSpec s;
    s.Bits = 32;
    s.Height = topDown ? -2 : 2;
    s.Data = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 10, 11, 12, 13, 255};
    TRead r;
    r.Run(MakeBmp(s));
    ASSERT_NE(r.Mask, nullptr);
    // The pixel with alpha 10 is the third stored pixel.
    const int y = topDown ? 1 : 0;
    EXPECT_EQ(r.Mask->GetPixel(0, y), 10);
    EXPECT_EQ(r.Mask->GetPixel(0, 1 - y), 255);
    EXPECT_EQ(Px(r.Bitmap, 0, y), (TIEColorTripleRec{7, 8, 9}));
  }
  for (uint8_t a : {0, 255}) {
    TBmpSpec s;
    s.Bits = 32;
    s.Data = {1, 2, 3, a, 4, 5, 6, a, 7, 8, 9, a, 11, 12, 13, a};
    TRead r;
    r.Run(MakeBmp(s));
    EXPECT_EQ(r.Mask, nullptr) << int(a);
  }
}

// A 32-bit picture of several megabytes, its alpha ignored (as a printed
// photograph is read back), in either row order: every pixel's blue, green
// and red land where they belong, also across the reader's blocks of rows.
TEST(BmpRead, LargeThirtyTwoBitRowsWithoutAlpha) {
  const int32_t w = 701, h = 1203;
  auto value = [](int32_t x, int32_t y, int c) { return uint8_t(x * 7 + y * 13 + c * 101 + (x * y >> 3)); };
  for (bool topDown : {false, true}) {
    TBmpSpec s;
    s.Bits = 32;
    s.Width = w;
    s.Height = topDown ? -h : h;
    s.Data.resize(size_t(w) * h * 4);
    for (int32_t k = 0; k < h; k++) {
      const int32_t y = topDown ? k : h - 1 - k;
      for (int32_t x = 0; x < w; x++)
        for (int c = 0; c < 4; c++) s.Data[(size_t(k) * w + x) * 4 + c] = c < 3 ? value(x, y, c) : uint8_t(x);
    }
    TRead r;
    r.Run(MakeBmp(s), true);
    ASSERT_FALSE(r.Aborting);
    ASSERT_EQ(r.Mask, nullptr);
    ASSERT_EQ(r.Bitmap.Width(), w);
    ASSERT_EQ(r.Bitmap.Height(), h);
    int32_t wrong = 0;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        wrong += Px(r.Bitmap, x, y) != TIEColorTripleRec{value(x, y, 0), value(x, y, 1), value(x, y, 2)};
    EXPECT_EQ(wrong, 0) << (topDown ? "top-down" : "bottom-up");
  }
}

TEST(BmpRead, ThirtyTwoBitFieldsApplyTheirMasks) {
  // Red in the low byte, blue in the third: the masks decide, not the order.
  for (uint32_t headerSize : {40u, 108u}) {
    TBmpSpec s;
    s.Bits = 32;
    s.Width = 1;
    s.Height = 1;
    s.Compression = 3;
    s.HeaderSize = headerSize;
    s.Masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    s.Data = {200, 100, 50, 0};
    TRead r;
    r.Run(MakeBmp(s));
    ASSERT_FALSE(r.Aborting) << headerSize;
    EXPECT_EQ(Px(r.Bitmap, 0, 0), (TIEColorTripleRec{50, 100, 200})) << headerSize;
  }
}

TEST(BmpRead, SixteenBitsKeepLowBitsZeroAndShiftLeftWhenNegative) {
  TBmpSpec s;
  s.Bits = 16;
  s.Width = 1;
  s.Height = 1;
  s.Data = {0xFF, 0x7F, 0, 0};  // 555 white
  TRead r;
  r.Run(MakeBmp(s));
  EXPECT_EQ(Px(r.Bitmap, 0, 0), (TIEColorTripleRec{248, 248, 248}));
  // With a 2-bit blue, green's shift (wb - (8 - wg)) is 2 - 4 = -2: a left
  // shift.
  s.Compression = 3;
  s.Masks = {0x03C0, 0x003C, 0x0003};
  s.Data = {0x3C, 0x00, 0, 0};  // green all ones
  TRead g;
  g.Run(MakeBmp(s));
  ASSERT_FALSE(g.Aborting);
  EXPECT_EQ(Px(g.Bitmap, 0, 0).rgbtGreen, 0xF0);
  // Masks wider than the 16-bit pixel make shifts past the word: nothing
  // of those channels is left, and nothing undefined happens.
  s.Masks = {0xFFFF0000, 0xFFFF0000, 0x00FF};
  s.Data = {0xFF, 0xFF, 0, 0};
  TRead w;
  w.Run(MakeBmp(s));
  EXPECT_EQ(Px(w.Bitmap, 0, 0), (TIEColorTripleRec{255, 0, 0}));
}

TEST(BmpRead, PalettesAndOneBit) {
  // (white, black) is inverted so that set bits are white; other pairs stay.
  for (bool whiteFirst : {true, false}) {
    TBmpSpec s;
    s.Bits = 1;
    s.Width = 8;
    s.Height = 1;
    s.Palette = whiteFirst ? std::vector<uint32_t>{0xFFFFFF, 0} : std::vector<uint32_t>{0, 0xFFFFFF};
    s.Data = {0xF0, 0, 0, 0};
    TRead r;
    r.Run(MakeBmp(s));
    EXPECT_EQ(r.Bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(static_cast<uint8_t*>(r.Bitmap.Scanline(0))[0], whiteFirst ? 0x0F : 0xF0);
  }
  // An index past the palette gives entry 0.
  TBmpSpec s;
  s.Bits = 8;
  s.Width = 2;
  s.Height = 1;
  s.Palette = {0x102030, 0x405060};
  s.Data = {1, 200, 0, 0};
  TRead r;
  r.Run(MakeBmp(s));
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(Px(r.Bitmap, 0, 0), (TIEColorTripleRec{0x60, 0x50, 0x40}));
  EXPECT_EQ(Px(r.Bitmap, 1, 0), (TIEColorTripleRec{0x30, 0x20, 0x10}));
  // Rows of 8-bit pixels without padding, each pixel its own colour, in
  // either order: the last pixel of a row leaves its neighbour row alone.
  for (bool topDown : {false, true}) {
    TBmpSpec full;
    full.Bits = 8;
    full.Width = 4;
    full.Height = topDown ? -2 : 2;
    full.Palette = {0x010203, 0x111213, 0x212223, 0x313233};
    full.Data = topDown ? std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0} : std::vector<uint8_t>{3, 2, 1, 0, 0, 1, 2, 3};
    TRead rows;
    rows.Run(MakeBmp(full));
    ASSERT_FALSE(rows.Aborting);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) {
        const uint8_t i = uint8_t(y == 0 ? x : 3 - x);
        EXPECT_EQ(Px(rows.Bitmap, x, y),
                  (TIEColorTripleRec{uint8_t(0x03 + 16 * i), uint8_t(0x02 + 16 * i), uint8_t(0x01 + 16 * i)}))
            << x << "," << y << (topDown ? " top-down" : " bottom-up");
      }
  }
}

TEST(BmpRead, RunLengthDeltaAndTopDown) {
  TBmpSpec s;
  s.Bits = 8;
  s.Width = 6;
  s.Height = 2;
  s.Compression = 1;
  s.Palette = {0x000000, 0x0000FF, 0x00FF00};
  // Bottom row: two of index 1, then skip 2 to the right, one of index 2.
  s.Data = {2, 1, 0, 2, 2, 0, 1, 2, 0, 0, 0, 3, 2, 2, 1, 0, 0, 1};
  for (bool topDown : {false, true}) {
    s.Height = topDown ? -2 : 2;
    TRead r;
    r.Params.NativePixelFormat = true;
    r.Run(MakeBmp(s));
    ASSERT_FALSE(r.Aborting);
    const int first = topDown ? 0 : 1;
    const uint8_t* row = static_cast<uint8_t*>(r.Bitmap.Scanline(first));
    EXPECT_EQ(row[1], 1);
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[4], 2);
    const uint8_t* second = static_cast<uint8_t*>(r.Bitmap.Scanline(1 - first));
    EXPECT_EQ(second[0], 2);
    EXPECT_EQ(second[2], 1);
  }
}

TEST(BmpRead, BrokenFilesSetTheFlag) {
  TBmpSpec good;
  good.Data = std::vector<uint8_t>(16, 9);
  std::vector<std::pair<const char*, std::string>> cases;
  cases.push_back({"signature", "XY" + MakeBmp(good).substr(2)});
  TBmpSpec s = good;
  s.Bits = 7;
  cases.push_back({"bit count", MakeBmp(s)});
  s = good;
  s.Compression = 4;
  cases.push_back({"compression", MakeBmp(s)});
  s = good;
  s.Width = -2;
  cases.push_back({"width", MakeBmp(s)});
  s = good;
  s.Data.resize(10);
  cases.push_back({"short", MakeBmp(s)});
  s = good;
  s.Width = 100000;
  s.Height = 100000;
  cases.push_back({"huge", MakeBmp(s)});
  s.Width = s.Height = INT32_MAX;  // the byte count overflows 64 bits
  cases.push_back({"largest", MakeBmp(s)});
  std::string longHeader = MakeBmp(good);
  longHeader[15] = char(0x0F);  // an info header of 3880 bytes in a 70-byte file
  cases.push_back({"header size", longHeader});
  s = good;
  s.Bits = 8;
  s.ColorsUsed = 200;  // more entries than the file holds
  s.Data.resize(4);
  cases.push_back({"palette", MakeBmp(s)});
  for (const auto& [what, file] : cases) {
    TRead r;
    r.Run(file);
    EXPECT_TRUE(r.Aborting) << what;
    EXPECT_LE(int64_t(r.Bitmap.Width()) * r.Bitmap.Height(), 4) << what;
  }
  // A height of 0 reads the parameters only.
  s = good;
  s.Height = 0;
  TRead r;
  r.Run(MakeBmp(s));
  EXPECT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  EXPECT_EQ(r.Params.Width, 2);
}

// Writes B with the given settings and reads it back.
void RoundTrip(TIEBitmap& B, int Bits, int HeaderKind, int Compression, TRead& Out, std::string* Bytes = nullptr) {
  TIOParamsVals p(nullptr);
  p.BitsPerSample = Bits == 24 || Bits == 32 ? 8 : Bits;
  p.SamplesPerPixel = Bits == 8 ? 1 : 3;
  p.BMPHeaderKind = uint8_t(HeaderKind);
  p.BMPCompression = uint8_t(Compression);
  p.DpiX = p.DpiY = 72;
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  TMemoryStream m;
  IEWriteBMPStream(&m, &B, p, pr, true);
  ASSERT_FALSE(aborting);
  std::string s(size_t(m.Size()), '\0');
  m.SetPosition(0);
  m.Read(s.data(), m.Size());
  if (Bytes) *Bytes = s;
  Out.Params.NativePixelFormat = Bits == 4 || Bits == 8;
  Out.Run(s);
  ASSERT_FALSE(Out.Aborting);
}

TEST(BmpWrite, EveryDepthHeaderAndCompressionReadsBack) {
  // Eight colours in a 13 x 5 picture with runs and single pixels.
  TIEBitmap src(13, 5, ie24RGB);
  const TIEColorTripleRec colours[8] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                        {255, 0, 0},   {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 13; x++) src.SetPixel24(x, y, colours[(x < 6 ? y : x * 3 + y) % 8]);
  for (int bits : {4, 8, 24}) {
    for (int header : {1, 2, 3}) {
      for (int rle : {0, 1}) {
        TRead r;
        std::string bytes;
        RoundTrip(src, bits, header, rle, r, &bytes);
        SCOPED_TRACE(testing::Message() << bits << " bits, header " << header << ", rle " << rle);
        EXPECT_EQ(uint8_t(bytes[14]), header == 2 ? 12 : header == 3 ? 64 : 40);
        if (rle && header != 2 && bits <= 8) {
          EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\0\0\0\1", 4));
        }
        if (header != 2) {
          EXPECT_EQ(r.Params.DpiX, 72);
        }
        for (int y = 0; y < 5; y++)
          for (int x = 0; x < 13; x++) {
            const TIEColorTripleRec want = src.GetPixel24(x, y);
            const TIEColorTripleRec got = bits == 24 ? r.Bitmap.GetPixel24(x, y)
                                                     : r.Bitmap.GetPaletteEntry(static_cast<uint8_t*>(r.Bitmap.Scanline(y))[x]);
            ASSERT_EQ(got, want) << x << "," << y;
          }
      }
    }
  }
}

TEST(BmpWrite, OneBitAndAlpha) {
  TIEBitmap three(9, 2, ie24RGB);
  three.Fill(0);
  three.SetPixel24(1, 0, {255, 255, 255});
  three.SetPixel24(2, 0, {200, 200, 200});
  three.SetPixel24(3, 1, {20, 20, 20});
  TRead r;
  RoundTrip(three, 1, 1, 0, r);
  EXPECT_EQ(r.Bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(r.Params.FilePalette[1], (TIEColorTripleRec{255, 255, 255}));
  const uint8_t* row = static_cast<uint8_t*>(r.Bitmap.Scanline(0));
  EXPECT_EQ(row[0], 0x60);  // the two light pixels are white
  TIEBitmap withAlpha(3, 2, ie24RGB);
  withAlpha.Fill(0);
  withAlpha.SetPixel24(2, 1, {1, 2, 3});
  withAlpha.AlphaChannel()->Fill(255);
  withAlpha.SetAlpha(2, 1, 77);
  TRead a;
  RoundTrip(withAlpha, 32, 1, 0, a);
  ASSERT_NE(a.Mask, nullptr);
  EXPECT_EQ(a.Mask->GetPixel(2, 1), 77);
  EXPECT_EQ(a.Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(a.Bitmap.GetPixel24(2, 1), (TIEColorTripleRec{1, 2, 3}));
}

TEST(BmpWrite, ImageMagickReadsEveryDepthHeaderAndCompression) {
  VELMORA_REQUIRE_PROGRAMS("convert-im6.q16");
  const TIEColorTripleRec colours[8] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                        {255, 0, 0},   {0, 255, 255},   {255, 0, 255}, {40, 90, 200}};
  const std::string path = ImagelibTestTempDir() + "peer.bmp";
  struct TRemove {
    std::string Path;
    ~TRemove() { std::remove(Path.c_str()); }
  } remove{path};
  for (int bits : {1, 4, 8, 24, 32}) {
    // Two colours for one bit, eight otherwise, in runs and single pixels.
    TIEBitmap src(13, 5, ie24RGB);
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 13; x++) {
        const int i = (x < 6 ? y : x * 3 + y) % 8;
        src.SetPixel24(x, y, colours[bits == 1 ? 2 + (i & 1) * 5 : i]);
      }
    if (bits == 32) src.AlphaChannel()->Fill(255);
    for (int header : {1, 2, 3}) {
      for (int rle : {0, 1}) {
        if (rle && (header == 2 || bits == 1 || bits > 8)) continue;
        // Neither peer reads this one (Pillow drops the last pixel of an odd
        // 4-bit literal run); its rows are those of the 40-byte header file.
        if (header == 3 && bits == 4 && rle) continue;
        SCOPED_TRACE(testing::Message() << bits << " bits, header " << header << ", rle " << rle);
        TRead r;
        std::string bytes;
        RoundTrip(src, bits, header, rle, r, &bytes);
        {
          TFileStream f(path, fmCreate);
          f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        }
        // ImageMagick reads the palette after a 64-byte header as 3-byte
        // entries; Pillow reads them as the 4-byte entries they are.
        const char* name = header == 3 && bits <= 8 ? "pillow" : "imagemagick";
        std::string why;
        const auto peer = vtest::PeerDecode(name, path, &why);
        ASSERT_TRUE(peer) << why;
        ASSERT_EQ(peer->Width, 13);
        ASSERT_EQ(peer->Height, 5);
        for (int y = 0; y < 5; y++)
          for (int x = 0; x < 13; x++) {
            const TIEColorTripleRec c = src.GetPixel24(x, y);
            const uint8_t* o = peer->Pixel(x, y);
            ASSERT_EQ((TIEColorTripleRec{o[2], o[1], o[0]}), c) << x << "," << y;
          }
      }
    }
  }
}

TEST(BmpWrite, RleRowsKeepOddLiteralRuns) {
  const uint8_t row[5] = {1, 2, 3, 4, 5};
  uint8_t out[32];
  const int32_t n4 = IEEncodeBMPRLE4Row(row, 5, out);
  // 0, 5, three packed bytes, one pad byte, end of line.
  ASSERT_EQ(n4, 8);
  EXPECT_EQ(out[4], 0x50);
  const uint8_t runs[6] = {7, 7, 7, 7, 2, 9};
  const int32_t n8 = IEEncodeBMPRLE8Row(runs, 6, out);
  const uint8_t want[] = {4, 7, 1, 2, 1, 9, 0, 0};
  ASSERT_EQ(n8, int32_t(sizeof(want)));
  EXPECT_EQ(std::memcmp(out, want, sizeof(want)), 0);
}

}  // namespace bmp_test_cpp

namespace bmp_test_cpp {

// Broken files whose only fault is a field the reader does not use.
const std::map<std::string, std::string> kBmpNotFlagged = {
    {"b/badbitssize.bmp", "the image size field is not used for uncompressed rows"},
    {"b/baddens1.bmp", "the density is only stored as the resolution"},
    {"b/baddens2.bmp", "the density is only stored as the resolution"},
    {"b/badfilesize.bmp", "the file size field is not used for uncompressed rows"},
    {"b/badheadersize.bmp", "any header size the bytes hold is read as the 64-byte record"},
    {"b/badpalettesize.bmp", "colours used above 256 count as 0: the full palette is read"},
    {"b/badplanes.bmp", "the plane count is not used"},
    {"b/badrle.bmp", "RLE runs past the row are clipped"},
    {"b/badrle4.bmp", "RLE runs past the row are clipped"},
    {"b/badrle4bis.bmp", "RLE runs past the row are clipped"},
    {"b/badrle4ter.bmp", "RLE runs past the row are clipped"},
    {"b/badrlebis.bmp", "RLE runs past the row are clipped"},
    {"b/badrleter.bmp", "RLE runs past the row are clipped"},
    {"b/pal8badindex.bmp", "indexes past the palette give entry 0, as the framework bitmap does"},
    {"b/rgb16-880.bmp", "the channel masks are used as given"},
    {"b/rletopdown.bmp", "top-down RLE rows are decoded, as the framework bitmap does"},
};

// Our reading of a file through the component, as RGBA: a 1-bit image by its
// palette colours.
vtest::RgbaImage DecodeBmp(const std::string& Path, bool Alpha = false) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->BMPAlpha = Alpha;
  io.LoadFromFile(Path);
  if (io.Aborting) throw Exception("BMP file not readable");
  const TIOParamsVals& p = *io.Params();
  const bool oneBit = b.PixelFormat() == ie1g && p.FilePaletteCount == 2;
  const bool inverted = oneBit && p.FilePalette[0] == TIEColorTripleRec{255, 255, 255} &&
                        p.FilePalette[1] == TIEColorTripleRec{0, 0, 0};
  vtest::RgbaImage out(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); y++)
    for (int x = 0; x < b.Width(); x++) {
      TIEColorTripleRec c = b.GetPixelAsRGB(x, y);
      if (oneBit) {
        const bool bit = (static_cast<uint8_t*>(b.Scanline(y))[x >> 3] >> (7 - (x & 7))) & 1;
        c = p.FilePalette[inverted ? !bit : bit];
      }
      uint8_t* o = out.Pixel(x, y);
      o[0] = c.rgbtRed, o[1] = c.rgbtGreen, o[2] = c.rgbtBlue, o[3] = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
    }
  return out;
}

// Small files of the classes where readers differ, each against
// ImageMagick, read with the component's alpha switch on (it is off by
// default: then every picture reads opaque). Tolerance 7 covers the 5-bit
// shift rule. Where our rule gives
// another pixel on purpose, Differs names it and Want gives our colour.
TEST(BmpRead, ClassesAgainstImageMagick) {
  auto le16 = [](std::vector<uint8_t>& D, uint32_t V) { D.push_back(uint8_t(V)), D.push_back(uint8_t(V >> 8)); };
  // 2 x 2 pixels of 16 bits with an alpha mask in a 108-byte header.
  auto sixteen = [&](std::vector<uint32_t> Masks, std::vector<uint32_t> Pixels, bool TopDown) {
    TBmpSpec s;
    s.Bits = 16, s.Compression = 3, s.HeaderSize = 108, s.Masks = std::move(Masks);
    s.Height = TopDown ? -2 : 2;
    for (uint32_t p : Pixels) le16(s.Data, p);
    return s;
  };
  const std::vector<uint32_t> a1 = {0x7C00, 0x03E0, 0x001F, 0x8000}, a4 = {0x0F00, 0x00F0, 0x000F, 0xF000};
  TBmpSpec bgra;
  bgra.Bits = 32;
  bgra.Data = {1, 2, 3, 0x80, 4, 5, 6, 0xFF, 7, 8, 9, 0, 10, 11, 12, 0x10};
  TBmpSpec bgraV5 = bgra;
  bgraV5.Compression = 3, bgraV5.HeaderSize = 124, bgraV5.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  std::vector<uint32_t> ramp16, ramp256;
  for (uint32_t i = 0; i < 16; i++) ramp16.push_back(i * 16 << 16 | (255 - i * 16) << 8 | i * 8);
  for (uint32_t i = 0; i < 256; i++) ramp256.push_back((i * 7 & 255) << 16 | (255 - i) << 8 | i);
  // 4-bit run-length 4 x 3: a row, a delta that passes two pixels, a row.
  TBmpSpec rle4;
  rle4.Bits = 4, rle4.Compression = 2, rle4.Width = 4, rle4.Height = 3, rle4.Palette = ramp16;
  rle4.Data = {4, 0x12, 0, 0, 0, 2, 2, 0, 2, 0x34, 0, 0, 4, 0x56, 0, 0, 0, 1};
  // 8-bit run-length 4 x 2: an absolute run of 6 pixels past the row's end,
  // then a row of three pixels ended early.
  TBmpSpec rle8;
  rle8.Bits = 8, rle8.Compression = 1, rle8.Width = 4, rle8.Palette = ramp256;
  rle8.Data = {0, 6, 10, 20, 30, 40, 50, 60, 0, 0, 3, 5, 0, 0, 0, 1};
  const struct {
    const char* Name;
    TBmpSpec Spec;
    int Tolerance;
    int DifferX, DifferY;  // -1: none
    uint32_t Want;         // our colour there, 0x00RRGGBB
  } cases[] = {
      {"A1R5G5B5", sixteen(a1, {0x8000 | 31 << 10, 31 << 5, 0x8000 | 31, 0x7FFF}, false), 7, -1, -1, 0},
      {"A4R4G4B4", sixteen(a4, {0xF00F, 0x80F0, 0x0F00, 0x4444}, false), 7, -1, -1, 0},
      {"A4R4G4B4 top-down", sixteen(a4, {0xF00F, 0x80F0, 0x0F00, 0x4444}, true), 7, -1, -1, 0},
      {"32-bit with alpha, 40-byte header", bgra, 0, -1, -1, 0},
      {"32-bit bit fields with an alpha mask", bgraV5, 0, -1, -1, 0},
      {"4-bit run-length with a delta", rle4, 0, -1, -1, 0},
      // Pixels past the row's end go to its last pixel (ImageMagick drops
      // them).
      {"8-bit run-length past the row's end", rle8, 0, 3, 1, ramp256[60]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTestFile pathFile("class.bmp", MakeBmp(c.Spec));
    const std::string& path = pathFile.Path();
    std::string why;
    auto peer = vtest::PeerDecode("imagemagick", path, &why);
    ASSERT_TRUE(peer) << why;
    const vtest::RgbaImage ours = DecodeBmp(path, true);
    if (c.DifferX >= 0) {
      const uint8_t* o = ours.Pixel(c.DifferX, c.DifferY);
      EXPECT_EQ(uint32_t(o[0]) << 16 | uint32_t(o[1]) << 8 | o[2], c.Want);
      std::copy(o, o + 4, peer->Pixel(c.DifferX, c.DifferY));
    }
    const vtest::ImageDiff d = vtest::CompareImages(ours, *peer, c.Tolerance);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
  }
  // 2 bits per pixel: no layout of ours; refused, never shown wrong.
  TBmpSpec two;
  two.Bits = 2, two.Width = 4, two.Palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  two.Data = {0x1B, 0, 0, 0, 0xE4, 0, 0, 0};
  TRead r;
  r.Run(MakeBmp(two));
  EXPECT_TRUE(r.Aborting);
}

TEST(BmpConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "bmpsuite");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodeBmp(path); };
  auto sixteen = [](const vtest::CorpusEntry& e) { return e.RelPath.find("16") != std::string::npos; };
  vtest::ConformanceOptions opt;
  opt.Peer = "imagemagick";
  opt.Filter = [&](const vtest::CorpusEntry& e) { return !(e.Expect == "good" && sixteen(e)); };
  opt.Skip = kBmpNotFlagged;
  vtest::RunConformance(*suite, opt, decode);
  // 16-bit channels keep their low bits 0: compared by their significant
  // bits (at most 3 low bits differ).
  vtest::ConformanceOptions opt16;
  opt16.Peer = "imagemagick";
  opt16.Tolerance = 7;
  opt16.Filter = [&](const vtest::CorpusEntry& e) { return e.Expect == "good" && sixteen(e); };
  vtest::RunConformance(*suite, opt16, decode);
}

}  // namespace bmp_test_cpp
