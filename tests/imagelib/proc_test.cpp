// Pixel routines of the processing: numbers, colours, packed bits,
// conversions to 1 bit, colour reduction, histograms and thresholds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>
#include <algorithm>

#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

// Checks the pixel routines on small inputs whose results can be worked out by hand, and holds the
// bit copy and the red-blue swaps to plain loops on random data. A test builds its input, runs one
// routine and reads the result back byte by byte, pixel by pixel or as counts. The routines hand
// results over in different ways: dithering, quantizing and the grey rectangle change the given
// bitmap, thresholding fills a 1-bit bitmap made beforehand, and the two-colour conversion returns
// a new one. The tests share no state, so they can run in any order.
TEST(ProcNumbers, RoundingAndClamping) {
  const double ceilCases[][2] = {{2.0, 2}, {2.1, 3}, {-2.1, -2}};
  for (const auto& c : ceilCases) EXPECT_EQ(IECeil(c[0]), c[1]) << c[0];
  EXPECT_EQ(IEFloor(-2.1), -3);
  EXPECT_EQ(IEFloor(2.9), 2);
  EXPECT_EQ(IEClampInt(5, 7, 3), 7);  // the lower bound is tested first
  EXPECT_EQ(IEClampInt(5, 0, 3), 3);
  EXPECT_EQ(IEClampByte(-4), 0);
  EXPECT_EQ(IEClampByte(300), 255);
  int32_t x1 = 5, y1 = 1, x2 = 2, y2 = 9;
  IEOrderRectCoords(x1, y1, x2, y2);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(x2, 5);
  EXPECT_EQ(y1, 1);
}

TEST(ProcColours, ConversionsAndNearestEntry) {
  // Triples list blue first, so red 1, green 2, blue 3 is stored as {3, 2, 1}. A TColor keeps red
  // in its lowest byte, which makes the same colour 0x030201.
  EXPECT_EQ(IEMakeRGB(1, 2, 3), (TIEColorTripleRec{3, 2, 1}));
  EXPECT_EQ(IETripleToTColor(TIEColorTripleRec{3, 2, 1}), 0x030201);
  EXPECT_EQ(IETColorToTriple(clRed), (TIEColorTripleRec{0, 0, 255}));
  // The packed argument holds red in its high byte, the reverse of a TColor. Pure red weighs 53,
  // the value RectToGrey expects for a red pixel too.
  EXPECT_EQ(IERGBToGray(0xFF0000), 53);
  const TIEColorTripleRec pal[3] = {{10, 10, 10}, {0, 0, 0}, {20, 20, 20}};
  EXPECT_EQ(IENearestPaletteIndex(pal, 3, TIEColorTripleRec{15, 15, 15}), 0);  // tie: lower index
  // An empty palette yields index 0 just as a real match does, so a caller has to check the count
  // before using the index.
  EXPECT_EQ(IENearestPaletteIndex(pal, 0, TIEColorTripleRec{15, 15, 15}), 0);
  double h, s, l;
  IERGBToHSL(TIEColorTripleRec{128, 128, 128}, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(l, 128 / 255.0, 1e-12);
  EXPECT_EQ(IEHSLToRGB(0, 1, 0.5), (TIEColorTripleRec{0, 0, 255}));
  // Round trips through HSL.
  TestRng rng(4);
  for (int i = 0; i < 200; ++i) {
    const TIEColorTripleRec c{rng.Byte(), rng.Byte(), rng.Byte()};
    IERGBToHSL(c, h, s, l);
    // The round trip has to be exact, not merely close: an error of one in a channel after
    // rounding back to bytes fails.
    ASSERT_EQ(IEHSLToRGB(h, s, l), c);
  }
}

TEST(ProcBits, CopyBitsKeepsTheSurroundingBits) {
  uint8_t src[2] = {0x03, 0x80};  // source bits 6, 7 and 8 set
  uint8_t dst[3] = {0, 0, 0};
  // The arguments after the buffers are destination offset 7, source offset 6 and a count of 3.
  // Bits are numbered from the high end of byte 0, so destination bits 7, 8 and 9 are set: the
  // last bit of byte 0 (0x01) and the top two of byte 1 (0xC0).
  IECopyBits(dst, src, 7, 6, 3, 2);
  EXPECT_EQ(dst[0], 0x01);
  EXPECT_EQ(dst[1], 0xC0);
  uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
  uint8_t zero[2] = {0, 0};
  // Copying zeros over ones shows that the routine clears bits as well as setting them: bits 7 to
  // 9 go, giving 0xFE and 0x3F, and their neighbours stay set.
  IECopyBits(ones, zero, 7, 6, 3, 2);
  EXPECT_EQ(ones[0], 0xFE);
  EXPECT_EQ(ones[1], 0x3F);
  EXPECT_EQ(ones[2], 0xFF);
  IECopyBits(ones, zero, -1, 0, 3, 2);  // nothing
  EXPECT_EQ(ones[0], 0xFE);
  // Against a bit-by-bit copy for many offsets and lengths.
  TestRng rng(8);
  for (int n = 0; n < 300; ++n) {
    uint8_t s[12], d[12], ref[12];
    // The target and its reference start from the same random bytes, so the comparison of all 12
    // bytes also catches a change outside the copied range.
    for (int i = 0; i < 12; ++i) s[i] = rng.Byte(), d[i] = ref[i] = rng.Byte();
    // Offsets reach 39 and counts 50, so the last bit touched is number 88, inside the 96 bits of
    // the buffers. Larger ranges would need longer arrays.
    const int so = int(rng.Next() % 40), dof = int(rng.Next() % 40), cnt = 1 + int(rng.Next() % 50);
    IECopyBits(d, s, dof, so, cnt, 12);
    for (int k = 0; k < cnt; ++k) IESetBit(ref, dof + k, IEGetBit(s, so + k));
    ASSERT_EQ(std::memcmp(d, ref, 12), 0) << so << " " << dof << " " << cnt;
  }
}

TEST(ProcBits, SwapsAndExpansion) {
  uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  // Two pixels 1 2 3 and 4 5 6 become 3 2 1 and 6 5 4. Swapping is its own inverse, so the copying
  // variant below brings back the 1 at the front.
  IESwapRB(px, 2);
  EXPECT_EQ(px[0], 3);
  EXPECT_EQ(px[5], 4);
  uint8_t out[6];
  IECopySwapRB(out, px, 2);
  EXPECT_EQ(out[0], 1);
  uint8_t w[6] = {1, 2, 3, 4, 5, 6};
  // Channels are two bytes wide here and move as whole words: 1 2 3 4 5 6 becomes 5 6 3 4 1 2,
  // with the byte order inside each channel unchanged.
  IESwapRB48(w, 1);
  EXPECT_EQ(w[0], 5);
  EXPECT_EQ(w[4], 1);
  // Each bit of the index byte expands to three equal bytes, one white or black pixel, starting
  // with the high bit. Bit 0x80 therefore lands at entry 0 and bit 0x01 at entry 7 x 3 = 21.
  EXPECT_EQ(IEBitExpandTable[0x80][0], 255);
  EXPECT_EQ(IEBitExpandTable[0x80][3], 0);
  EXPECT_EQ(IEBitExpandTable[0x01][21], 255);
}

// The swaps run several pixels a step where the processor allows: every
// length, copied, copied past the cache (from every alignment of the
// destination) and in place, matches a pixel-by-pixel swap and never writes
// a byte outside the pixels.
TEST(ProcBits, SwapRBEveryLengthAndInPlace) {
  TestRng rng(7);
  for (int count : {0, 1, 2, 4, 5, 6, 7, 10, 11, 16, 17, 31, 33, 48, 64, 65, 127, 128, 130, 1001}) {
    const size_t n = size_t(count) * 3, guard = 32;
    std::vector<uint8_t> src(n), want(n);
    for (size_t i = 0; i < n; ++i) src[i] = rng.Byte();
    for (int i = 0; i < count; ++i) {
      want[3 * i] = src[3 * i + 2];
      want[3 * i + 1] = src[3 * i + 1];
      want[3 * i + 2] = src[3 * i];
    }
    // The guard bytes keep 0xA5 unless the swap writes too far. A failed ASSERT leaves only this
    // lambda, so the remaining variants and offsets still run. The byte before the output is read
    // only for positive offsets, because at offset 0 it lies outside the buffer.
    auto check = [&](const uint8_t* out, const char* how, int offset) {
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], want[i]) << how << ", " << count << " pixels, offset " << offset << ", byte " << i;
      for (size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(out[n + i], 0xA5) << how << " wrote past " << count << " pixels, offset " << offset;
        if (offset > 0) { ASSERT_EQ(out[-1], 0xA5) << how << " wrote before, offset " << offset; }
      }
    };
    std::vector<uint8_t> copy(n + guard, 0xA5), inplace(n + guard, 0xA5);
    IECopySwapRB(copy.data(), src.data(), count);
    check(copy.data(), "copy", 0);
    std::copy(src.begin(), src.end(), inplace.begin());
    IESwapRB(inplace.data(), count);
    check(inplace.data(), "in place", 0);
    // Sized for the longest count: 3 x 1001 bytes of pixels, an offset of up to 64 and the 32
    // guard bytes. A count above 1001 in the list needs a larger array here.
    alignas(64) uint8_t space[64 + 3 * 1001 + 32 + 64];
    // Starting at 1 leaves a byte in front of the pixels to check, and 64 covers the aligned case
    // in place of 0.
    for (int offset = 1; offset <= 64; ++offset) {
      std::fill(std::begin(space), std::end(space), uint8_t(0xA5));
      IECopySwapRBUncached(space + offset, src.data(), count);
      check(space + offset, "uncached copy", offset);
    }
  }
}

// Each implementation of the swap this processor has, held to the plain
// loop: every length up to several 64-pixel steps and some longer, source
// and destination at every offset of a 64-byte line, copied and in place;
// no byte outside the pixels is written.
TEST(ProcBits, SwapRBImplementationsMatchThePlainLoop) {
  TestRng rng(9);
  std::vector<int> counts;
  for (int c = 0; c <= 200; ++c) counts.push_back(c);
  for (int c : {255, 256, 257, 1000, 1001, 1500}) counts.push_back(c);
  const size_t guard = 200;
  // Room for 1500 pixels at an offset of up to 63, with a full guard on either side. The largest
  // count in the list sets this size, so both have to change together.
  std::vector<uint8_t> src(3 * 1500 + 2 * guard + 64), space(3 * 1500 + 2 * guard + 64);
  for (uint8_t& v : src) v = rng.Byte();
  int levels = 0;
  for (int level = 0; level <= 4; ++level) {
    uint8_t probe[3] = {1, 2, 3};
    // A level that returns false is not available on this processor and is passed over. The probe
    // of one pixel is swapped in place.
    if (!IECopySwapRBAt(level, probe, probe, 1)) continue;
    ++levels;
    for (int count : counts) {
      const size_t n = size_t(count) * 3;
      const int offsets = count <= 70 ? 64 : 8;
      for (int k = 0; k < offsets; ++k) {
        // Since 5 and 64 have no common factor, 64 values of k take the source through each offset
        // once while the destination steps through its own, so the two alignments vary against
        // each other. With count 0 and k 13 the source sits at 65 mod 64 = 1 and the destination
        // at 13. Counts above 70 sample eight pairs only.
        const size_t so = size_t((k * 5 + count) % 64), dof = size_t(count <= 70 ? k : (k * 9 + count) % 64);
        const uint8_t* s = src.data() + guard + so;
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
          std::fill(space.begin(), space.end(), uint8_t(0xA5));
          uint8_t* d = space.data() + guard + dof;
          // In place, the pixels are first copied into the guarded buffer. The original in s stays
          // untouched and serves as the reference for both variants.
          if (inPlace) std::copy(s, s + n, d);
          ASSERT_TRUE(IECopySwapRBAt(level, d, inPlace ? d : s, count));
          // The index mirrors each byte within its pixel: for bytes 3, 4 and 5 it gives 5, 4 and
          // 3.
          for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(d[i], s[i / 3 * 3 + 2 - i % 3])
                << "level " << level << ", " << count << " pixels, source offset " << so << ", destination offset "
                << dof << (inPlace ? ", in place" : "") << ", byte " << i;
          for (size_t i = 0; i < guard; ++i) {
            ASSERT_EQ(d[n + i], 0xA5) << "level " << level << " wrote past " << count << " pixels";
            ASSERT_EQ(d[-1 - std::ptrdiff_t(i)], 0xA5) << "level " << level << " wrote before the pixels";
          }
        }
      }
    }
  }
  // Without this the test would pass with nothing checked if each level refused the probe.
  EXPECT_GE(levels, 1);
  uint8_t px[3] = {1, 2, 3};
  // A level beyond the known ones is refused, and the pixel has to stay as it was.
  EXPECT_FALSE(IECopySwapRBAt(5, px, px, 1));
  EXPECT_EQ(px[0], 1);
}

TEST(ProcConvert, OrderedDitherOfUniformGrey) {
  TIEBitmap b(8, 8, ie24RGB);
  b.Fill(0x808080);
  TIEProgressRec progress;
  int calls = 0, last = 0;
  progress.OnProgress = [&](TObject*, int32_t per) {
    ++calls;
    last = per;
  };
  // The bitmap itself is replaced by its 1-bit form. Progress is reported once per row, hence
  // eight calls for eight rows.
  IEConvertTo1BitOrdered(&b, progress);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(last, 94);  // Trunc(8 x 100 / 8.5)
  // Grey 128 turns white exactly where the matrix holds less than 32. The matrix is indexed by
  // column first, so exchanging x and y would compare against the transposed pattern.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(IEGetBit(b.Scanline(y), x), IEOrderedDitherMatrix[x][y] < 32);
  // Near-white pixels are always white; grey 252 only where the matrix holds 63.
  TIEBitmap w(8, 8, ie24RGB);
  w.Fill(0xFBFBFB);
  IEConvertTo1BitOrdered(&w, progress);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_TRUE(IEGetBit(w.Scanline(y), x));
  TIEBitmap g(1, 1, ie8g);
  IEConvertTo1BitOrdered(&g, progress);  // other formats: nothing
  EXPECT_EQ(g.PixelFormat(), ie8g);
}

TEST(ProcConvert, ThresholdLevels) {
  TIEBitmap src(4, 2, ie8g);
  for (int x = 0; x < 4; ++x) {
    src.SetPixel8(x, 0, uint8_t(x * 60));
    src.SetPixel8(x, 1, 255);
  }
  TIEProgressRec progress;
  // A pixel equal to the threshold turns white: at 120 the greys 120 and 180 and the four of 255
  // make 6. With -1 the mean 172 is the threshold, and only 180 and the 255s reach it, making 5.
  struct Case {
    int threshold;
    int set;
  } cases[] = {{0, 8}, {256, 0}, {120, 6}, {-1, 5}};  // mean: rows 90 and 255, grey 172
  for (const auto& c : cases) {
    TIEBitmap out(4, 2, ie1g);
    IEThresholdTo1Bit(&src, &out, c.threshold, progress);
    int set = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) set += IEGetBit(out.Scanline(y), x);
    EXPECT_EQ(set, c.set) << c.threshold;
  }
  // Two grey levels, or one: the maximum-entropy threshold finds no split.
  TIEBitmap two(4, 1, ie8g);
  two.SetPixel8(0, 0, 200);
  TIEBitmap out(4, 1, ie1g);
  IEThresholdTo1Bit(&two, &out, -2, progress);
  // Four pixels fill only the high half of the byte, so the mask leaves out the padding bits. The
  // three black pixels come out white as well.
  EXPECT_EQ(static_cast<uint8_t*>(out.Scanline(0))[0] & 0xF0, 0xF0);
  // A 16-bit half-black, half-white image splits at the boundary with the mean.
  TIEBitmap w16(4, 1, ie16g);
  w16.SetPixel16(2, 0, 65535);
  w16.SetPixel16(3, 0, 65535);
  IEThresholdTo1Bit(&w16, &out, -1, progress);
  // The mean lies near 32767, so pixels 2 and 3 are set, which is 0011 in the high half of the
  // byte.
  EXPECT_EQ(static_cast<uint8_t*>(out.Scanline(0))[0] & 0xF0, 0x30);
}

TEST(ProcConvert, MaximumEntropyTakesTheFirstBestSplit) {
  // Three equally frequent levels: splitting after the first or after the
  // second gives the same entropy, and the first one wins.
  TIEBitmap b(12, 1, ie8g);
  for (int x = 0; x < 12; ++x) b.SetPixel8(x, 0, uint8_t(x % 3 == 0 ? 10 : x % 3 == 1 ? 100 : 200));
  TIEBitmap out(12, 1, ie1g);
  TIEProgressRec progress;
  IEThresholdTo1Bit(&b, &out, -2, progress);
  // One class always holds a single level, with entropy 0, and the other two equal levels, with
  // entropy ln 2, so both splits score the same. Taking the first leaves just level 10 black;
  // taking the last would blacken 100 too.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(IEGetBit(out.Scanline(0), x), x % 3 != 0) << x;
}

// Split into two classes, an image of two grey levels leaves each class one
// level: no split gains anything, so the whole image comes out white, at
// every proportion of dark to light pixels.
TEST(ProcConvert, MaximumEntropyKeepsEveryTwoLevelImageWhite) {
  struct Case {
    int32_t pixels, dark;
    uint8_t low, high;
  } cases[] = {{100, 3, 0, 255},   {100, 3, 40, 41}, {100, 50, 0, 255}, {100, 97, 10, 200}, {7, 1, 0, 255},
               {9, 3, 100, 101},   {1000, 1, 0, 255}, {1000, 999, 0, 255}, {37, 11, 5, 250}, {300, 100, 0, 128},
               {10, 3, 0, 255},    {100, 33, 0, 255}, {64, 21, 17, 18}};
  for (const auto& c : cases) {
    TIEBitmap b(c.pixels, 1, ie8g);
    for (int32_t x = 0; x < c.pixels; ++x) b.SetPixel8(x, 0, x < c.dark ? c.low : c.high);
    TIEBitmap out(c.pixels, 1, ie1g);
    TIEProgressRec progress;
    // A class with one level has entropy 0, so the sum is 0 for the only split there is. Were a
    // rounding residue counted as a gain, the dark pixels would turn black and the count of white
    // ones would fall short.
    IEThresholdTo1Bit(&b, &out, -2, progress);
    int32_t white = 0;
    for (int32_t x = 0; x < c.pixels; ++x) white += IEGetBit(out.Scanline(0), x);
    EXPECT_EQ(white, c.pixels) << c.dark << " of " << c.pixels << " at " << int(c.low) << "/" << int(c.high);
  }
}

TEST(ProcHistogram, GreyHistogramAndMean) {
  TIEBitmap b(10, 1, ie1g);
  for (int x : {1, 4, 9}) IESetBit(b.Scanline(0), x, true);
  int32_t hist[256];
  IEGrayHistogram(&b, hist);
  // A 1-bit image is counted under indices 0 and 1, not 0 and 255, whereas the average below takes
  // a set bit as 255.
  EXPECT_EQ(hist[0], 7);
  EXPECT_EQ(hist[1], 3);
  int32_t r, g, bl;
  IEAverageColor(&b, r, g, bl);
  EXPECT_EQ(r, 76);  // 3 x 255 div 10
  TIEBitmap c(2, 2, ie24RGB);
  c.SetPixel24(0, 0, TIEColorTripleRec{0, 0, 200});
  IEAverageColor(&c, r, g, bl);
  // The mean is taken per row and then over the rows: row 0 gives (200 + 0) / 2 = 100 and row 1
  // gives 0.
  EXPECT_EQ(r, 50);  // (100 + 0) div 2
  EXPECT_EQ(g, 0);
}

TEST(ProcHistogram, MatchingAnImageToItselfKeepsItsLevels) {
  TIEBitmap ref(64, 4, ie24RGB);
  TestRng rng(12);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) ref.SetPixel24(x, y, TIEColorTripleRec{rng.Byte(), uint8_t(x * 4), uint8_t(y * 60)});
  TIEBitmap b;
  b.Assign(&ref);
  // The first bitmap is the reference and the second is changed. Levels may shift slightly through
  // the mapping, so green and blue are compared within a tolerance; the random red channel is not
  // compared.
  IEMatchHistograms(&ref, &b);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto p = b.GetPixel24(x, y), q = ref.GetPixel24(x, y);
      ASSERT_LE(std::abs(p.rgbtGreen - q.rgbtGreen), 2);
      ASSERT_LE(std::abs(p.rgbtBlue - q.rgbtBlue), 4);
    }
}

TEST(ProcConvert, TwoColourImages) {
  TIEColorTripleRec c0, c1;
  TIEBitmap one(3, 3, ie24RGB);
  one.Fill(clRed);
  EXPECT_EQ(IETwoColorsTo1Bit(&one, c0, c1), nullptr);
  TIEBitmap bw(3, 2, ie24RGB);
  bw.Fill(clWhite);
  bw.SetPixel24(2, 1, TIEColorTripleRec{0, 0, 0});
  // White is met first in scan order, yet black becomes colour 0, so brightness and not position
  // decides the order. The caller owns the returned bitmap. One colour or three give null.
  std::unique_ptr<TIEBitmap> bits(IETwoColorsTo1Bit(&bw, c0, c1));
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(c0, (TIEColorTripleRec{0, 0, 0}));  // bit 0 is the darker colour
  EXPECT_EQ(c1, (TIEColorTripleRec{255, 255, 255}));
  EXPECT_FALSE(IEGetBit(bits->Scanline(1), 2));
  EXPECT_TRUE(IEGetBit(bits->Scanline(0), 0));
  TIEBitmap three(3, 1, ie24RGB);
  three.SetPixel24(1, 0, TIEColorTripleRec{1, 1, 1});
  three.SetPixel24(2, 0, TIEColorTripleRec{2, 2, 2});
  EXPECT_EQ(IETwoColorsTo1Bit(&three, c0, c1), nullptr);
}

TEST(ProcConvert, QuantizeInPlaceKeepsFewColours) {
  TIEBitmap b(20, 5, ie24RGB);
  std::set<uint32_t> before;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) {
      const TIEColorTripleRec c{uint8_t(x % 10 * 20), uint8_t(7), uint8_t(x % 10)};
      b.SetPixel24(x, y, c);
      before.insert(IEPackRGB(c));
    }
  TIEBitmap copy;
  copy.Assign(&b);
  // The 10 colours present fit into 256, so the pixels have to come back unchanged.
  IEQuantizeInPlace(&b, 256, nullptr, nullptr, nullptr);
  EXPECT_TRUE(IEBitmapsEqual(&b, &copy));
  TestRng rng(2);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) b.SetPixel24(x, y, TIEColorTripleRec{rng.Byte(), rng.Byte(), rng.Byte()});
  TIEColorTripleRec palette[8];
  // The palette array needs room for as many entries as colours are asked for, here 8. The bitmap
  // stays 24-bit and holds at most that many different colours, possibly fewer.
  IEQuantizeInPlace(&b, 8, palette, nullptr, nullptr);
  std::set<uint32_t> after;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) after.insert(IEPackRGB(b.GetPixel24(x, y)));
  EXPECT_LE(after.size(), 8u);
}

TEST(ProcConvert, RowBitDepths) {
  const uint8_t bytes[3] = {1, 0, 1};
  uint8_t out[4] = {0xFF};
  // The result is the number of bytes written. The pixels 1, 0, 1 pack from the high bit into
  // 10100000 = 160, and the 0xFF put there beforehand shows that the unused bits are cleared.
  EXPECT_EQ(IEConvertRowBits(bytes, out, 8, 1, 3, nullptr, nullptr), 1);
  EXPECT_EQ(out[0], 160);
  const TIEColorTripleRec pal[2] = {{1, 2, 3}, {4, 5, 6}};
  const uint8_t bit = 0x40;
  uint8_t rgb[6];
  EXPECT_EQ(IEConvertRowBits(&bit, rgb, 1, 24, 2, pal, nullptr), 6);
  EXPECT_EQ(rgb[0], 1);
  EXPECT_EQ(rgb[3], 4);
  const uint8_t nib = 0x3A;
  uint8_t idx[2];
  EXPECT_EQ(IEConvertRowBits(&nib, idx, 4, 8, 2, nullptr, nullptr), 2);
  EXPECT_EQ(idx[0], 3);
  EXPECT_EQ(idx[1], 10);
  // A pair of depths that is not supported returns 0 bytes.
  EXPECT_EQ(IEConvertRowBits(&nib, idx, 4, 16, 2, nullptr, nullptr), 0);
}

TEST(ProcBitmaps, EqualityAndFrameworkCopies) {
  TIEBitmap a(3, 3, ie24RGB), b(3, 3, ie24RGB);
  EXPECT_TRUE(IEBitmapsEqual(&a, &b));
  // Asking for the alpha channel creates it, and a bitmap that has one differs from a bitmap
  // without, even when the pixels agree.
  a.AlphaChannel();
  EXPECT_FALSE(IEBitmapsEqual(&a, &b));
  b.AlphaChannel();
  EXPECT_TRUE(IEBitmapsEqual(&a, &b));
  b.SetAlpha(2, 2, 1);
  EXPECT_FALSE(IEBitmapsEqual(&a, &b));

  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  TBitmap dest;
  // A bitmap without a size is copied as a single pixel rather than as an empty one.
  IECopyTBitmap(&empty, &dest);
  EXPECT_EQ(dest.Width(), 1);
  EXPECT_EQ(dest.Height(), 1);

  TBitmap one;
  one.SetPixelFormat(pf1bit);
  one.SetSize(10, 2);
  // A row of 10 one-bit pixels takes 4 bytes, as scan lines are padded to 32 bits.
  std::memset(one.ScanLine(0), 0, 4);
  std::memset(one.ScanLine(1), 0, 4);
  static_cast<uint8_t*>(one.ScanLine(1))[1] = 0x40;  // pixel 9 of row 1
  std::unique_ptr<TBitmap> clone(IECloneTBitmap(&one));
  EXPECT_EQ(clone->PixelFormat(), pf1bit);
  EXPECT_EQ(static_cast<uint8_t*>(clone->ScanLine(1))[1], 0x40);
  TBitmap rgb;
  TIEProgressRec progress;
  IEConvert1BitTBitmapTo24Bit(&one, &rgb, progress);
  EXPECT_EQ(rgb.PixelFormat(), pf24bit);
  EXPECT_EQ(rgb.Width(), 10);
  // Pixel 9 starts at byte 9 x 3 = 27 and its set bit becomes 255; pixel 8, at byte 24, stays
  // black.
  EXPECT_EQ(static_cast<uint8_t*>(rgb.ScanLine(1))[27], 255);
  EXPECT_EQ(static_cast<uint8_t*>(rgb.ScanLine(1))[24], 0);
}

TEST(ProcConvert, RectToGrey) {
  TIEBitmap b(4, 2, ie24RGB);
  b.Fill(clRed);
  // The rectangle reaches far beyond the right edge and is cut at the width of 4. Column 0 and row
  // 1 lie outside it and stay red.
  IEConvertRectToGray(&b, 1, 0, 100, 1, nullptr, nullptr);
  EXPECT_EQ(b.GetPixel24(0, 0), (TIEColorTripleRec{0, 0, 255}));
  EXPECT_EQ(b.GetPixel24(3, 0), (TIEColorTripleRec{53, 53, 53}));
  EXPECT_EQ(b.GetPixel24(3, 1), (TIEColorTripleRec{0, 0, 255}));
}

}  // namespace
