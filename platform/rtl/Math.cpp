// Rounding, integer division and the framework's random generator.
#include "platform/rtl/Math.h"

#include <chrono>
#include <climits>

#include "platform/rtl/SysUtils.h"

namespace math_cpp {
// The range test is written negated so that NaN, which fails every comparison, raises too.
int64_t CheckedInt64(double r) {
  // r is already integral; 2^63 itself does not fit.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw EInvalidOp(SInvalidOp);
  return static_cast<int64_t>(r);
}
}  // namespace math_cpp

int64_t Round64(double x) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-even.
  return math_cpp::CheckedInt64(std::nearbyint(x));
}
int32_t Round(double x) { return WrapToInt32(Round64(x)); }
int64_t Trunc64(double x) { return math_cpp::CheckedInt64(std::trunc(x)); }
int32_t Trunc(double x) { return WrapToInt32(Trunc64(x)); }
double Int(double x) { return std::trunc(x); }
// The sign follows x: Frac(-2.5) is -0.5. An infinity gives NaN.
double Frac(double x) { return x - std::trunc(x); }
// Ceil and Floor raise outside the 64-bit range and wrap within it: Ceil(2147483648.0) gives
// -2147483648.
int32_t Ceil(double x) { return WrapToInt32(math_cpp::CheckedInt64(std::ceil(x))); }
int32_t Floor(double x) { return WrapToInt32(math_cpp::CheckedInt64(std::floor(x))); }

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t num = static_cast<int64_t>(a) * b;
  int64_t q = num / c;
  // For -7 * 1 / 2, q is -3 and r is -1; twice the remainder reaches the divisor, so q moves away
  // from zero to -4.
  int64_t r = num % c;
  // Halves away from zero: compare twice the remainder with the divisor.
  uint64_t r2 = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
  // Widened before negating, since -INT32_MIN does not fit in 32 bits.
  uint64_t ac = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
  // The direction comes from the operands because q may be 0 and carry no sign: 1 * -1 / 2 must
  // step to -1.
  if (r2 >= ac) q += ((num < 0) != (c < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

int32_t Div(int32_t a, int32_t b) {
  if (b == 0) throw EDivByZero(SDivByZero);
  // INT32_MIN / -1 overflows and can trap the processor, so negation is done by wrapping
  // subtraction.
  if (b == -1) return WrapSubInt32(0, a);
  return a / b;
}
int32_t Mod(int32_t a, int32_t b) {
  if (b == 0) throw EDivByZero(SDivByZero);
  // The remainder by -1 is always 0; evaluating INT32_MIN % -1 would be undefined.
  if (b == -1) return 0;
  return a % b;
}
int64_t Div64(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero(SDivByZero);
  if (b == -1) return static_cast<int64_t>(0ull - static_cast<uint64_t>(a));
  return a / b;
}
int64_t Mod64(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero(SDivByZero);
  if (b == -1) return 0;
  return a % b;
}

double IntPower(double base, int32_t exponent) {
  // 64 bits let the exponent INT32_MIN be negated.
  int64_t e = exponent;
  bool neg = e < 0;
  if (neg) e = -e;
  double result = 1.0, b = base;
  while (e > 0) {
    // Square and multiply: b runs through base, base^2, base^4, and each set bit of e multiplies
    // one in. Exponent 5 (binary 101) uses base and base^4.
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return neg ? 1.0 / result : result;
}

double Power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  // Handled before the logarithm below, which would be minus infinity for a zero base.
  if (base == 0.0 && exponent > 0.0) return 0.0;
  // The magnitude limit keeps the cast to int32_t in range; larger integral exponents go on to the
  // logarithm.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
    return IntPower(base, static_cast<int32_t>(exponent));
  if (base < 0.0) throw EInvalidOp(SInvalidOp);
  return std::exp(exponent * std::log(base));
}

bool SameValue(double a, double b, double epsilon) {
  // The default tolerance is relative to the larger magnitude: about 1e-6 for values near 1000000.
  if (epsilon == 0) epsilon = std::max(std::fabs(a), std::fabs(b)) * 1e-12;
  // Still zero only when both values are zero or too tiny to scale, so compare exactly.
  if (epsilon == 0) return a == b;
  return std::fabs(a - b) <= epsilon;
}

bool IsZero(double a, double epsilon) {
  if (epsilon == 0) epsilon = 1e-12;
  return std::fabs(a) <= epsilon;
}

uint32_t RandSeed = 0;

void Randomize() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  RandSeed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace math_cpp {
uint32_t NextSeed() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
}  // namespace math_cpp

int32_t Random(int32_t range) {
  uint32_t s = math_cpp::NextSeed();
  // The seed has already advanced, so a call with an empty range still uses up one draw.
  if (range <= 0) return 0;
  // Scales the seed as a fraction of 2^32, using its high bits: seed 2147483648 with range 10
  // gives 5.
  return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint32_t>(range)) >> 32);
}

void RandomFill(int32_t range, int32_t* Out, size_t Count) {
  constexpr uint32_t A = 134775813u;
  // Four steps at once: s4 = A^4 s + (A^3 + A^2 + A + 1).
  constexpr uint32_t A4 = A * A * A * A;
  constexpr uint32_t C4 = A * A * A + A * A + A + 1u;
  // A range of 0 or less makes every product 0, matching Random, while the seeds still advance.
  const uint64_t r = range > 0 ? static_cast<uint32_t>(range) : 0;
  size_t i = 0;
  if (Count >= 4) {
    uint32_t s0 = RandSeed * A + 1u;
    uint32_t s1 = s0 * A + 1u;
    uint32_t s2 = s1 * A + 1u;
    uint32_t s3 = s2 * A + 1u;
    for (;;) {
      Out[i] = static_cast<int32_t>((s0 * r) >> 32);
      Out[i + 1] = static_cast<int32_t>((s1 * r) >> 32);
      Out[i + 2] = static_cast<int32_t>((s2 * r) >> 32);
      Out[i + 3] = static_cast<int32_t>((s3 * r) >> 32);
      i += 4;
      // Leaving before the seeds step keeps s3 as the last one used, which RandSeed must hold. For
      // Count = 10 this stops at i = 8 and the last two come from Random.
      if (i + 4 > Count) break;
      s0 = s0 * A4 + C4;
      s1 = s1 * A4 + C4;
      s2 = s2 * A4 + C4;
      s3 = s3 * A4 + C4;
    }
    RandSeed = s3;
  }
  for (; i < Count; ++i) Out[i] = Random(range);
}

double Random() { return static_cast<double>(math_cpp::NextSeed()) * (1.0 / 4294967296.0); }

int32_t RandomRange(int32_t from, int32_t to) {
  if (from > to) std::swap(from, to);
  // Taken in 64 bits because the distance between two int32_t values can exceed INT32_MAX. Equal
  // ends give span 0, so the result is from.
  int64_t span = static_cast<int64_t>(to) - from;
  if (span > INT32_MAX) span = INT32_MAX;
  return static_cast<int32_t>(from + Random(static_cast<int32_t>(span)));
}
