/*
 * Provides small value types that can be built and combined at compile time and start out zero or
 * empty. TSet packs membership into one 64-bit word, so union, difference and intersection are
 * single bitwise operations. TRect stores edges rather than a size, and Bounds converts from
 * position and size. Nothing here orders corners or checks ranges, so a rectangle with Right below
 * Left reports a negative width.
 */
#pragma once
// Points, rectangles and sizes as the framework and the operating system share
// them: one type each, with the framework's field names. RECT, POINT and SIZE
// are the same types under the system's names.
#include <cstdint>
#include <initializer_list>

// The framework's scalar names.
using Integer = int32_t;
using Cardinal = uint32_t;
using LongInt = int32_t;
using LongWord = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using SmallInt = int16_t;
using ShortInt = int8_t;
using Byte = uint8_t;
using Word = uint16_t;
using Single = float;
using Double = double;
using Extended = double;
using TColor32 = uint32_t;

// A set of enumeration values (the framework's "set of T"), for enumerations
// whose values lie in 0..63.
template <typename E>
struct TSet {
  // Bit n is set when the value n is a member: the values 1 and 3 give 2 + 8 = 10.
  uint64_t Bits = 0;
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Bits |= Bit(e);
  }
  // The 1 is 64 bits wide so that values above 31 work; a value outside 0..63 makes the shift
  // undefined.
  static constexpr uint64_t Bit(E e) { return uint64_t(1) << static_cast<unsigned>(e); }
  constexpr bool Contains(E e) const { return (Bits & Bit(e)) != 0; }
  constexpr TSet& Include(E e) { Bits |= Bit(e); return *this; }
  constexpr TSet& Exclude(E e) { Bits &= ~Bit(e); return *this; }
  constexpr bool Empty() const { return Bits == 0; }
  friend constexpr TSet operator+(TSet a, TSet b) { a.Bits |= b.Bits; return a; }
  // Members of b that a lacks change nothing: bits 1011 minus 0110 leave 1001.
  friend constexpr TSet operator-(TSet a, TSet b) { a.Bits &= ~b.Bits; return a; }
  friend constexpr TSet operator*(TSet a, TSet b) { a.Bits &= b.Bits; return a; }
  friend constexpr TSet operator+(TSet a, E e) { return a.Include(e); }
  friend constexpr TSet operator-(TSet a, E e) { return a.Exclude(e); }
  friend constexpr bool operator==(const TSet&, const TSet&) = default;
};

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  constexpr TPoint() = default;
  constexpr TPoint(int32_t x, int32_t y) : X(x), Y(y) {}
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  constexpr TSize() = default;
  constexpr TSize(int32_t w, int32_t h) : cx(w), cy(h) {}
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  constexpr TRect() = default;
  constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}
  constexpr TRect(TPoint tl, TPoint br) : Left(tl.X), Top(tl.Y), Right(br.X), Bottom(br.Y) {}
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr TPoint TopLeft() const { return {Left, Top}; }
  constexpr TPoint BottomRight() const { return {Right, Bottom}; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

struct TFloatPoint {
  float X = 0;
  float Y = 0;
  constexpr TFloatPoint() = default;
  constexpr TFloatPoint(float x, float y) : X(x), Y(y) {}
  // Compares the floats exactly, with no tolerance.
  friend constexpr bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

using POINT = TPoint;
using SIZE = TSize;
using RECT = TRect;

constexpr TPoint Point(int32_t x, int32_t y) { return {x, y}; }
constexpr TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }
// Right and Bottom lie just past the area: Bounds(10, 20, 100, 50) gives edges 10, 20, 110, 70.
// The sums must fit in 32 bits.
constexpr TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return {l, t, l + w, t + h}; }
