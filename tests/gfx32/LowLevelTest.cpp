// Integer helpers: MulDivRound against 128-bit arithmetic, spans and fills.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gfx32/Gfx32_LowLevel.h"

namespace lowleveltest_cpp {

// A * B / C rounded half away from zero, in 128-bit arithmetic.
__int128 ReferenceMulDiv(int32_t A, int32_t B, int32_t C) {
  // C must not be zero here, as it ends up as the divisor; the random loop skips that case before
  // calling.
  const __int128 p = static_cast<__int128>(A) * B;
  // C is widened before it is negated, because INT32_MIN has no positive counterpart in 32 bits.
  const __int128 ap = p < 0 ? -p : p, ac = C < 0 ? -static_cast<__int128>(C) : C;
  // Adding half the divisor before truncating rounds the magnitude: 7 * 1 / 2 gives (14 + 2) / 4 =
  // 4. The sign goes back on afterwards, so -7 gives -4.
  const __int128 q = (2 * ap + ac) / (2 * ac);
  return ((p < 0) != (C < 0)) ? -q : q;
}

TEST(LowLevel, MulDivRoundMatchesWideArithmetic) {
  EXPECT_EQ(MulDivRound(7, 1, 2), 4);
  EXPECT_EQ(MulDivRound(-7, 1, 2), -4);
  EXPECT_EQ(MulDivRound(7, -1, -2), 4);
  EXPECT_EQ(MulDivRound(5, 5, 0), -1);
  EXPECT_EQ(MulDivRound(0, 5, 0), -1);
  EXPECT_EQ(MulDivRound(0x40000000, 4, 1), -1);  // quotient beyond 32 bits
  EXPECT_EQ(MulDivRound(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(MulDivRound(INT32_MIN, 1, INT32_MIN), 1);

  // A fixed seed repeats the same operands on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    // Mix of small and full-range operands.
    auto pick = [&](int kind) -> int32_t {
      const uint32_t r = rng();
      switch (kind) {
        case 0: return static_cast<int32_t>(r % 2001) - 1000;
        case 1: return static_cast<int32_t>(r % 2000001) - 1000000;
        default: return static_cast<int32_t>(r);
      }
    };
    const int32_t A = pick(rng() % 3), B = pick(rng() % 3), C = pick(rng() % 3);
    const int32_t got = MulDivRound(A, B, C);
    if (C == 0) {
      ASSERT_EQ(got, -1);
      continue;
    }
    const __int128 ref = ReferenceMulDiv(A, B, C);
    const __int128 mag = ref < 0 ? -ref : ref;
    // Exact results are compared only where the quotient fits 32 bits with room to spare and twice
    // quotient times divisor stays under 2^62. Quotients past 2^32 must give -1; whatever lies
    // between is left unchecked.
    if (mag < (static_cast<__int128>(1) << 31) - 1 && mag * 2 * (C < 0 ? -static_cast<__int128>(C) : C) < (static_cast<__int128>(1) << 62)) {
      ASSERT_EQ(got, static_cast<int32_t>(ref)) << A << " * " << B << " / " << C;
      ++compared;
    } else if (mag > (static_cast<__int128>(1) << 32)) {
      ASSERT_EQ(got, -1) << A << " * " << B << " / " << C;
    }
  }
  // Guards against the filter above skipping so much that the loop proves little.
  EXPECT_GT(compared, 100000);
}

TEST(LowLevel, SpansClampsAndFills) {
  struct Span {
    int32_t a, b, size;
    bool ok;
    int32_t ca, cb;
  };
  for (const Span& s : std::vector<Span>{{5, 2, 10, true, 2, 5},
                                          {-3, 4, 10, true, 0, 4},
                                          {8, 20, 10, true, 8, 9},
                                          {-5, -1, 10, false, 0, -1},
                                          {10, 12, 10, false, 10, 9},
                                          {3, 3, 10, true, 3, 3}}) {
    // ClipSpan rewrites its arguments, so it gets copies. Both ends are inclusive: 8..20 in size
    // 10 becomes 8..9, and a rejected span comes back with its start past its end.
    int32_t a = s.a, b = s.b;
    EXPECT_EQ(ClipSpan(a, b, s.size), s.ok) << s.a << "," << s.b;
    EXPECT_EQ(a, s.ca);
    EXPECT_EQ(b, s.cb);
  }
  EXPECT_EQ(ClampByte(-1), 0);
  EXPECT_EQ(ClampByte(256), 255);
  EXPECT_EQ(ClampByte(77), 77);
  EXPECT_EQ(ClampToRange(7, 0, 4), 4);
  EXPECT_EQ(ClampToRange(-7, 0, 4), 0);
  EXPECT_EQ(ShiftRight8(-256), -1);
  EXPECT_EQ(ShiftRight9(-1), -1);
  EXPECT_EQ(ShiftRight12(8192), 2);
  // Shifts round down, not toward zero: -17 / 16 is -1.06 and gives -2.
  EXPECT_EQ(ShiftRight4(-17), -2);

  // The first and last elements stay 7 to show the fill keeps within its four.
  std::vector<uint32_t> buf(6, 7);
  FillDwords(buf.data() + 1, 4, 0xABCDEF01);
  EXPECT_EQ(buf, (std::vector<uint32_t>{7, 0xABCDEF01, 0xABCDEF01, 0xABCDEF01, 0xABCDEF01, 7}));
  // A negative or zero count must write nothing.
  FillDwords(buf.data(), -3, 0);
  FillDwords(buf.data(), 0, 0);
  EXPECT_EQ(buf[0], 7u);
}

}  // namespace lowleveltest_cpp
