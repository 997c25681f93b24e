// Quarter turns and flips of whole bitmaps, checked against the pixel
// mapping each one promises, on odd and even sizes and on the empty bitmap.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/Turns.h"
#include "gfx32/Gfx32.h"

namespace turns_test {

// Every pixel distinct, alpha included, so that a swapped axis or a lost
// channel shows.
void Numbered(TBitmap32& B, int32_t W, int32_t H) {
  B.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) B.SetPixel(x, y, 0x01000000u * static_cast<uint32_t>(x + 1) + static_cast<uint32_t>(y * 977 + 3));
}

struct Case {
  const char* name;
  void (*turn)(const TBitmap32&, TBitmap32&);
  bool swapsSize;
  // Where source pixel (x, y) of a W x H bitmap lands.
  std::function<std::pair<int32_t, int32_t>(int32_t, int32_t, int32_t, int32_t)> to;
};

TEST(Turns, EveryPixelLandsWhereTheTurnSays) {
  const Case cases[] = {
      {"clockwise", TurnClockwise, true, [](int32_t x, int32_t y, int32_t, int32_t H) { return std::pair{H - 1 - y, x}; }},
      {"counter-clockwise", TurnCounterClockwise, true, [](int32_t x, int32_t y, int32_t W, int32_t) { return std::pair{y, W - 1 - x}; }},
      {"half", TurnHalf, false, [](int32_t x, int32_t y, int32_t W, int32_t H) { return std::pair{W - 1 - x, H - 1 - y}; }},
      {"left-right", FlipLeftRight, false, [](int32_t x, int32_t y, int32_t W, int32_t) { return std::pair{W - 1 - x, y}; }},
      {"top-bottom", FlipTopBottom, false, [](int32_t x, int32_t y, int32_t, int32_t H) { return std::pair{x, H - 1 - y}; }},
  };
  // Beyond a block of 128 and beside squares of four on either axis; 12 and
  // 136 rows make runs of four that start aligned along the turned rows.
  // 70 x 144 and 133 x 272: turned rows whole cache lines apart, so that
  // runs of sixteen are written a line at a time, with columns left over
  // and (272) more than one block of rows.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},   {3, 2},    {2, 3},   {65, 130}, {131, 67},
                                               {7, 12},  {262, 136}, {70, 144}, {133, 272}};
  for (const Case& c : cases)
    for (auto [W, H] : sizes) {
      SCOPED_TRACE(testing::Message() << c.name << " " << W << "x" << H);
      TBitmap32 s, d;
      Numbered(s, W, H);
      c.turn(s, d);
      ASSERT_EQ(d.Width(), c.swapsSize ? H : W);
      ASSERT_EQ(d.Height(), c.swapsSize ? W : H);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          auto [tx, ty] = c.to(x, y, W, H);
          ASSERT_EQ(d.GetPixel(tx, ty), s.GetPixel(x, y)) << "source " << x << "," << y;
        }
    }
}

TEST(Turns, ThreeByTwoClockwisePutsTopLeftAtTopRight) {
  TBitmap32 s, d;
  Numbered(s, 3, 2);
  TurnClockwise(s, d);
  EXPECT_EQ(d.GetPixel(1, 0), s.GetPixel(0, 0));
  // Two counter-clockwise turns are one half turn.
  TBitmap32 a, b, h;
  TurnCounterClockwise(s, a);
  TurnCounterClockwise(a, b);
  TurnHalf(s, h);
  EXPECT_TRUE(b.HasSameImage(&h));
}

TEST(Turns, FlipsAndHalfTurnOfAPictureLargerThanTheCache) {
  // Past 16 MB the rows go out with cache-bypassing stores. The odd width
  // starts each row at another offset from the 32-byte boundary, so rows
  // with every head and tail length are moved.
  constexpr int32_t W = 2051, H = 2049;
  struct Large {
    const char* name;
    void (*turn)(const TBitmap32&, TBitmap32&);
    bool mirrors, upsideDown;
  };
  const Large cases[] = {{"top-bottom", FlipTopBottom, false, true},
                         {"left-right", FlipLeftRight, true, false},
                         {"half", TurnHalf, true, true}};
  TBitmap32 s;
  s.SetSize(W, H);
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) s.Bits()[i] = static_cast<TColor32>(i * 2654435761u);
  for (const Large& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap32 d;
    c.turn(s, d);
    ASSERT_EQ(d.Width(), W);
    ASSERT_EQ(d.Height(), H);
    for (int32_t y = 0; y < H; ++y) {
      const TColor32* from = s.ScanLine(c.upsideDown ? H - 1 - y : y);
      const TColor32* to = d.ScanLine(y);
      for (int32_t x = 0; x < W; ++x)
        ASSERT_EQ(to[x], from[c.mirrors ? W - 1 - x : x]) << "pixel " << x << "," << y;
    }
  }
}

TEST(Turns, AQuarterTurnIntoABandOfColumnsLeavesTheRestOfTheRowsAlone) {
  // A W x H source turned clockwise into columns Left .. Left + H - 1 of a
  // picture Stride wide (the band of a larger turned picture), from every
  // start of the band against the cache lines; each pixel passes the map.
  struct Band {
    int32_t W, H, Stride, Left;
  };
  struct PlusOne {
    uint32_t operator()(uint32_t C) const { return C + 1; }
#if VELMORA_TURNS_SSE2
    __m128i operator()(__m128i C) const { return _mm_add_epi32(C, _mm_set1_epi32(1)); }
#endif
  };
  const PlusOne plusOne;
  for (const Band& b : {Band{9, 48, 64, 0}, Band{9, 48, 64, 1}, Band{70, 40, 80, 5}, Band{70, 40, 80, 15},
                        Band{13, 35, 48, 13}, Band{6, 20, 33, 4}}) {
    SCOPED_TRACE(testing::Message() << b.W << "x" << b.H << " into columns from " << b.Left << " of " << b.Stride);
    std::vector<uint32_t> src(size_t(b.W) * b.H), dst(size_t(b.Stride) * b.W + 16, 0xABCDEF01u);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u);
    // The picture starts on a 64-byte boundary, the band where it says.
    uint32_t* base = dst.data();
    while (reinterpret_cast<uintptr_t>(base) % 64) ++base;
    turns::QuarterMapped(src.data(), b.W, b.H, base + b.Left, true, plusOne, size_t(b.Stride));
    for (int32_t row = 0; row < b.W; ++row)
      for (int32_t col = 0; col < b.Stride; ++col) {
        const uint32_t got = base[size_t(row) * b.Stride + col];
        const int32_t k = col - b.Left;  // column within the band
        if (k < 0 || k >= b.H)
          ASSERT_EQ(got, 0xABCDEF01u) << "outside the band at " << col << "," << row;
        else  // destination (k, row) of the band is source (row, H - 1 - k)
          ASSERT_EQ(got, src[size_t(b.H - 1 - k) * b.W + row] + 1) << "band pixel " << k << "," << row;
      }
  }
}

TEST(Turns, EmptyStaysEmptyAndSelfIsRefused) {
  TBitmap32 s, d;
  Numbered(d, 4, 4);
  TurnClockwise(s, d);
  EXPECT_TRUE(d.Empty());
  Numbered(s, 2, 2);
  EXPECT_THROW(FlipTopBottom(s, s), std::invalid_argument);
}

}  // namespace turns_test
