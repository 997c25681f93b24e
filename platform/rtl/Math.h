#pragma once
// Numbers by the framework's rules: Round rounds halves to even, Trunc
// truncates, MulDiv rounds halves away from zero, integer Div and Mod
// truncate, and 32-bit arithmetic that must wrap goes through the unsigned
// Wrap helpers. Use these everywhere instead of re-deriving them inline.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/rtl/Types.h"

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). NaN, infinities and values outside the 64-bit range raise
// EInvalidOp. The 32-bit result keeps the low 32 bits of the 64-bit one,
// as an assignment to Integer does.
int64_t Round64(double x);
int32_t Round(double x);
// Towards zero; same error and range rules as Round.
int64_t Trunc64(double x);
int32_t Trunc(double x);
// Integer part and fractional part as doubles (both keep the sign).
double Int(double x);
double Frac(double x);
// Smallest integer >= x and largest integer <= x.
int32_t Ceil(double x);
int32_t Floor(double x);

// a * b / c computed in 64 bits, rounded halves away from zero. Returns -1
// when c is 0 or the result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Truncating integer division and remainder (sign of the dividend). A zero
// divisor raises EDivByZero; INT_MIN div -1 wraps to INT_MIN.
int32_t Div(int32_t a, int32_t b);
int32_t Mod(int32_t a, int32_t b);
int64_t Div64(int64_t a, int64_t b);
int64_t Mod64(int64_t a, int64_t b);

// 32-bit arithmetic that wraps instead of overflowing.
constexpr uint32_t WrapAdd32(uint32_t a, uint32_t b) { return a + b; }
constexpr uint32_t WrapSub32(uint32_t a, uint32_t b) { return a - b; }
constexpr uint32_t WrapMul32(uint32_t a, uint32_t b) { return a * b; }
constexpr uint32_t WrapShl32(uint32_t a, unsigned n) { return n >= 32 ? 0u : a << n; }
// Signed views of the same wrapping operations.
constexpr int32_t WrapToInt32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
constexpr int32_t WrapAddInt32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSubInt32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMulInt32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

namespace math_detail {
// The common type of two arithmetic types; mixing signed and unsigned
// integers gives int64_t so that negative values compare correctly.
template <typename A, typename B>
using Common = std::conditional_t<std::is_integral_v<A> && std::is_integral_v<B> &&
                                      (std::is_signed_v<A> != std::is_signed_v<B>),
                                  int64_t, std::common_type_t<A, B>>;
}  // namespace math_detail

template <typename A, typename B>
constexpr math_detail::Common<A, B> Min(A a, B b) {
  using C = math_detail::Common<A, B>;
  return static_cast<C>(a) < static_cast<C>(b) ? static_cast<C>(a) : static_cast<C>(b);
}
template <typename A, typename B>
constexpr math_detail::Common<A, B> Max(A a, B b) {
  using C = math_detail::Common<A, B>;
  return static_cast<C>(a) > static_cast<C>(b) ? static_cast<C>(a) : static_cast<C>(b);
}
// value clamped to [lo, hi]; when lo > hi the result is hi.
template <typename T>
constexpr T EnsureRange(T value, T lo, T hi) {
  T r = value;
  if (r < lo) r = lo;
  if (r > hi) r = hi;
  return r;
}
// lo <= value <= hi.
template <typename T>
constexpr bool InRange(T value, T lo, T hi) {
  return value >= lo && value <= hi;
}
// -1, 0 or 1.
template <typename T>
constexpr int Sign(T value) {
  return value < T(0) ? -1 : (value > T(0) ? 1 : 0);
}
template <typename T>
constexpr T Sqr(T v) {
  return v * v;
}

// base raised to an integer power (negative exponents divide).
double IntPower(double base, int32_t exponent);
// base ** exponent: 1 for exponent 0, IntPower for integral exponents,
// exp(exponent * ln(base)) otherwise; a negative base with a fractional
// exponent raises EInvalidOp.
double Power(double base, double exponent);
inline double ArcTan2(double y, double x) { return std::atan2(y, x); }
inline double Hypot(double x, double y) { return std::hypot(x, y); }
inline constexpr double Pi = 3.14159265358979323846;
constexpr double DegToRad(double deg) { return deg * (Pi / 180.0); }
constexpr double RadToDeg(double rad) { return rad * (180.0 / Pi); }
bool SameValue(double a, double b, double epsilon = 0);
bool IsZero(double a, double epsilon = 0);

// The framework's random generator: RandSeed = RandSeed * 134775813 + 1
// (32 bits, wrapping) before every draw, so seeded sequences repeat exactly.
extern uint32_t RandSeed;
// Seeds the generator from the wall clock.
void Randomize();
// 0 <= result < range (0 when range <= 0): (next seed * range) >> 32.
int32_t Random(int32_t range);
// 0 <= result < 1: next seed / 2^32.
double Random();
// The results of Count calls of Random(range), in order, into Out; RandSeed
// ends where those calls leave it. Faster than the calls one by one: four
// interleaved runs of the generator, each stepping four seeds at a time.
void RandomFill(int32_t range, int32_t* Out, size_t Count);
// from <= result < to (either order).
int32_t RandomRange(int32_t from, int32_t to);
