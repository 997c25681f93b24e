// Quarter turns and flips of whole bitmaps, checked against the pixel
// mapping each one promises, on odd and even sizes and on the empty bitmap.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>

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
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {3, 2}, {2, 3}, {65, 130}, {131, 67}, {7, 12}, {262, 136}};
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

TEST(Turns, EmptyStaysEmptyAndSelfIsRefused) {
  TBitmap32 s, d;
  Numbered(d, 4, 4);
  TurnClockwise(s, d);
  EXPECT_TRUE(d.Empty());
  Numbered(s, 2, 2);
  EXPECT_THROW(FlipTopBottom(s, s), std::invalid_argument);
}

}  // namespace turns_test
