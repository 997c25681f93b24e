// Rounding, MulDiv, integer division and the seeded random generator.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TEST(Numbers, RoundHalvesToEvenTruncTowardsZero) {
  struct Case {
    double x;
    int32_t round, trunc, ceil, floor;
  };
  // Round sends ties to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The negative rows tell
  // Trunc from Floor: -2.5 gives -2 and -3.
  const Case cases[] = {
      {0.5, 0, 0, 1, 0},    {1.5, 2, 1, 2, 1},     {2.5, 2, 2, 3, 2},     {3.5, 4, 3, 4, 3},
      {-0.5, 0, 0, 0, -1},  {-1.5, -2, -1, -1, -2}, {-2.5, -2, -2, -2, -3}, {2.4999, 2, 2, 3, 2},
      {2.6, 3, 2, 3, 2},    {-2.6, -3, -2, -2, -3}, {0.0, 0, 0, 0, 0},      {1e9 + 0.5, 1000000000, 1000000000, 1000000001, 1000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Round(c.x), c.round);
    EXPECT_EQ(Trunc(c.x), c.trunc);
    EXPECT_EQ(Ceil(c.x), c.ceil);
    EXPECT_EQ(Floor(c.x), c.floor);
  }
  // This is 2^32 plus a half, which a double holds exactly; the tie goes to the even 2^32, a value
  // only the 64-bit form can return.
  EXPECT_EQ(Round64(4294967296.5), 4294967296LL);
  // A 32-bit result keeps the low bits, as an assignment to Integer does.
  EXPECT_EQ(Round(4294967297.0), 1);
  // NaN, infinity and 1e30 have no 64-bit integer value, so they raise, whereas 2^32 + 1 above is
  // merely cut to its low bits.
  EXPECT_THROW(Round(NAN), EInvalidOp);
  EXPECT_THROW(Trunc(INFINITY), EInvalidOp);
  EXPECT_THROW(Round(1e30), EInvalidOp);
  // Both parts keep the sign, so they add up to the argument: -2 + -0.75 = -2.75.
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
}

TEST(Numbers, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t a, b, c, expected;
  };
  // 5*3/2 is 7.5 and gives 8; with one negative sign it gives -8. INT_MAX*2/2 needs a product
  // wider than 32 bits. A zero divisor or a result that does not fit gives -1, which is also a
  // regular result, as in -2*1/3.
  const Case cases[] = {
      {5, 3, 2, 8},        {-5, 3, 2, -8},      {5, -3, 2, -8},    {-5, -3, 2, 8},    {5, 3, -2, -8},
      {1, 1, 3, 0},        {2, 1, 3, 1},        {-2, 1, 3, -1},    {7, 1, 2, 4},      {100, 96, 72, 133},
      {INT_MAX, 2, 2, INT_MAX}, {INT_MAX, 2, 1, -1}, {123, 456, 0, -1}, {0, 5, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << "*" << c.b << "/" << c.c);
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
  }
}

TEST(Numbers, DivModTruncateAndCheckTheDivisor) {
  // The remainder takes the sign of the dividend, so quotient * divisor + remainder restores it:
  // -3 * 2 + -1 = -7.
  EXPECT_EQ(Div(-7, 2), -3);
  EXPECT_EQ(Mod(-7, 2), -1);
  EXPECT_EQ(Div(7, -2), -3);
  EXPECT_EQ(Mod(7, -2), 1);
  // The true quotient, 2^31, does not fit, and the plain C++ division would be undefined; Div
  // wraps to INT_MIN instead.
  EXPECT_EQ(Div(INT_MIN, -1), INT_MIN);
  EXPECT_EQ(Mod(INT_MIN, -1), 0);
  EXPECT_THROW(Div(1, 0), EDivByZero);
  EXPECT_THROW(Mod64(1, 0), EDivByZero);
  EXPECT_EQ(WrapAddInt32(INT_MAX, 1), INT_MIN);
  EXPECT_EQ(WrapMul32(0x10000u, 0x10000u), 0u);
  EXPECT_EQ(WrapToInt32(0x1FFFFFFFFLL), -1);
}

TEST(Numbers, MinMaxRangeAndPowers) {
  EXPECT_EQ(Min(-1, 2u), -1);  // mixed signedness compares as signed 64-bit
  EXPECT_EQ(Max(-1, 2u), 2);
  EXPECT_DOUBLE_EQ(Max(1, 2.5), 2.5);
  EXPECT_EQ(EnsureRange(15, 0, 10), 10);
  EXPECT_EQ(EnsureRange(-3, 0, 10), 0);
  // Both bounds belong to the range.
  EXPECT_TRUE(InRange(10, 0, 10));
  EXPECT_FALSE(InRange(11, 0, 10));
  EXPECT_EQ(Sign(-0.5), -1);
  EXPECT_EQ(Sign(0), 0);
  EXPECT_DOUBLE_EQ(IntPower(2, 10), 1024);
  EXPECT_DOUBLE_EQ(IntPower(2, -2), 0.25);
  // A negative base is accepted with a whole exponent; with 0.5 there is no real result and it
  // raises.
  EXPECT_DOUBLE_EQ(Power(-2, 3), -8);
  EXPECT_DOUBLE_EQ(Power(0, 0), 1);
  EXPECT_NEAR(Power(2, 0.5), std::sqrt(2.0), 1e-15);
  EXPECT_THROW(Power(-2, 0.5), EInvalidOp);
  EXPECT_NEAR(ArcTan2(1, -1), 3 * Pi / 4, 1e-15);
}

TEST(Numbers, SeededRandomFollowsTheFrameworkGenerator) {
  RandSeed = 0;
  // Seeds 1, 134775814, ... : (seed * range) >> 32.
  EXPECT_EQ(Random(100), 0);
  EXPECT_EQ(RandSeed, 1u);
  // The seed is stepped before each draw, as seed * 134775813 + 1 modulo 2^32. This draw scales
  // 134775814 to 13477581400 >> 32, which is 3.
  EXPECT_EQ(Random(100), static_cast<int32_t>((134775814ull * 100) >> 32));
  EXPECT_EQ(RandSeed, 134775814u);
  uint32_t seed = RandSeed * 134775813u + 1u;
  EXPECT_DOUBLE_EQ(Random(), seed / 4294967296.0);

  RandSeed = 12345;
  int32_t first[5];
  for (int& v : first) v = Random(1000);
  RandSeed = 12345;
  for (int v : first) EXPECT_EQ(Random(1000), v);
  for (int i = 0; i < 1000; ++i) {
    int32_t r = RandomRange(-5, 5);
    // The upper bound is excluded, so the draws run from -5 to 4.
    ASSERT_TRUE(r >= -5 && r < 5);
  }
}

// RandomFill gives what as many calls of Random give, and leaves the seed
// where they leave it, for every count around its four-at-a-time steps.
TEST(Numbers, RandomFillEqualsSuccessiveDraws) {
  for (int32_t range : {0, 1, 70, 1000, INT32_MAX, -5})
    for (size_t count : {0, 1, 3, 4, 5, 8, 9, 17, 1024}) {
      RandSeed = 987654321u + static_cast<uint32_t>(count);
      std::vector<int32_t> want(count);
      for (int32_t& v : want) v = Random(range);
      const uint32_t after = RandSeed;
      RandSeed = 987654321u + static_cast<uint32_t>(count);
      // The extra element holds a marker that shows a write past the end, and it gives the zero
      // count a valid buffer too.
      std::vector<int32_t> got(count + 1, -7);
      RandomFill(range, got.data(), count);
      EXPECT_EQ(RandSeed, after) << range << ", " << count;
      EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(count)), want) << range << ", " << count;
      EXPECT_EQ(got[count], -7) << "wrote past the end";
    }
}
