// Constant tables of the camera RAW reader that the cameras' makers define
// and that this reader does not have. Every table here is a stand-in of the
// right shape; what each stands in for is said beside it. None comes from
// another decoder.
#include "imagelib/filters/ieraw_Tables.h"

#include <array>
#include <cstddef>

// Stand-in code tables cannot decode a real Canon CRW (compressed) or Kodak
// DC40/DC50 file, so the reader refuses to decode those while this holds.
const bool kRawCodeTablesAreStandIns = true;

// Stands in for the per-camera daylight multipliers of the camera rows that
// quote none: one balance for every red, green, blue pattern. Four-colour and
// CMY rows keep 1.0, since their colour conversion normalises.
const float kRawDaylightRed = 2.0f;
const float kRawDaylightBlue = 1.4f;

namespace ieraw_tables_cpp {

// First (DC) tree: 13 difference lengths, a canonical code of lengths 2..5.
constexpr std::array<uint8_t, 29> FirstTree() {
  return {0, 1, 2, 4, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 12};
}

// Second (AC) tree: 164 symbols: end of block, a one-step skip (0xFF), a
// 16-step skip (0xF0), a length-11 difference, and every run of 0..15 zeros
// followed by a difference of 1..10 bits; canonical lengths 2..13.
constexpr std::array<uint8_t, 180> SecondTree() {
  std::array<uint8_t, 180> t{};
  const uint8_t counts[16] = {0, 1, 1, 2, 3, 4, 6, 8, 12, 16, 24, 40, 47, 0, 0, 0};
  for (int i = 0; i < 16; i++) t[std::size_t(i)] = counts[i];
  std::size_t k = 16;
  t[k++] = 0x00;
  t[k++] = 0x01;
  t[k++] = 0xFF;
  t[k++] = 0x02;
  for (int len = 1; len <= 10; len++)
    for (int run = 0; run < 16; run++) {
      const uint8_t sym = uint8_t((run << 4) | len);
      if (sym == 0x01 || sym == 0x02) continue;
      t[k++] = sym;
    }
  t[k++] = 0xF0;
  t[k++] = 0x0B;
  return t;
}

constexpr std::array<uint8_t, 29> kFirst = FirstTree();
constexpr std::array<uint8_t, 180> kSecond = SecondTree();
static_assert(kSecond[179] == 0x0B, "164 symbols in the second tree");
static_assert(kFirst[28] == 12, "13 symbols in the first tree");

// Ramps from 0 to End over N entries, length first.
template <int N>
constexpr std::array<int32_t, N + 1> Ramp(int End) {
  std::array<int32_t, N + 1> c{};
  c[0] = N;
  for (int k = 0; k < N; k++) c[std::size_t(k + 1)] = (End * k * 2 + (N - 1)) / (2 * (N - 1));
  return c;
}

constexpr auto kCurve0 = Ramp<72>(26);
constexpr auto kCurve1 = Ramp<20>(7);
constexpr auto kCurve2 = Ramp<72>(14);
constexpr auto kCurve3 = Ramp<36>(12);
constexpr auto kCurve4 = Ramp<110>(26);

}  // namespace ieraw_tables_cpp

// Stands in for Canon's three table pairs (chosen by the file's table
// number): the same canonical stand-in for all three.
const uint8_t* IERawCanonFirstTree(int32_t) { return ieraw_tables_cpp::kFirst.data(); }
const uint8_t* IERawCanonSecondTree(int32_t) { return ieraw_tables_cpp::kSecond.data(); }

// Stands in for Kodak's RADC list: trees 0..9 of code values (tree 0 eight
// leaves 0..7, trees 1..9 nine leaves 0..8), trees 10..17 of signed steps
// (3, 2, 4, 4, 4, 8, 8, 8 leaves). Complete canonical codes.
const int32_t kRawRadcPairs[kRawRadcPairCount * 2] = {
    // tree 0: eight codes of length 3
    3, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 3, 6, 3, 7,
    // trees 1..9: lengths 2, 3 x 5, 4, 5, 5
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 1, 3, 0, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 4, 6, 5, 7, 5, 8,
    // tree 10: 3 steps
    1, 0, 2, -1, 2, 1,
    // tree 11: 2 steps
    1, -1, 1, 1,
    // trees 12..14: 4 steps
    2, -2, 2, -1, 2, 1, 2, 2,
    2, -3, 2, -1, 2, 1, 2, 3,
    2, -4, 2, -2, 2, 2, 2, 4,
    // trees 15..17: 8 steps
    3, -4, 3, -3, 3, -2, 3, -1, 3, 1, 3, 2, 3, 3, 3, 4,
    3, -8, 3, -6, 3, -4, 3, -2, 3, 2, 3, 4, 3, 6, 3, 8,
    3, -16, 3, -12, 3, -8, 3, -4, 3, 4, 3, 8, 3, 12, 3, 16};

// Stands in for the Foveon weight table: all 27 weights 0 (a linear
// response). Three of the camera's weights are known, but alone they would
// add a large red term, so none is used.
const int32_t kRawFoveonWeights[3][3][3] = {};

// Stand in for the Foveon correction and chroma curves: ramps from 0 to the
// curves' end values over their lengths.
const int32_t* const kRawFoveonCurves[5] = {ieraw_tables_cpp::kCurve0.data(), ieraw_tables_cpp::kCurve1.data(),
                                             ieraw_tables_cpp::kCurve2.data(), ieraw_tables_cpp::kCurve3.data(),
                                             ieraw_tables_cpp::kCurve4.data()};
