#pragma once
// Constant tables of the camera RAW reader that the cameras' own firmware
// defines and that this reader does not have. Each stands in for the real
// table with a value of the right shape; see ieraw_Tables.cpp.
#include <cstdint>

// True while the Canon CIFF and Kodak RADC code tables are stand-ins: the
// files that need them are recognised as camera RAW, but the reader refuses
// to decode them, since stand-in codes cannot decode a camera's data.
extern const bool kRawCodeTablesAreStandIns;

// Generic daylight balance of a red, green, blue pattern whose camera row
// quotes no multipliers: red and blue against green.
extern const float kRawDaylightRed;
extern const float kRawDaylightBlue;

// Canon CIFF trees: for table numbers 0..2, a first tree of 16 counts and 13
// symbols and a second tree of 16 counts and 164 symbols.
const uint8_t* IERawCanonFirstTree(int32_t Table);   // 29 bytes
const uint8_t* IERawCanonSecondTree(int32_t Table);  // 180 bytes

// Kodak RADC: 18 trees as (code length, leaf) pairs in code order.
constexpr int32_t kRawRadcPairCount = 130;
extern const int32_t kRawRadcPairs[kRawRadcPairCount * 2];

// Foveon: the 3 x 3 x 3 weight table (scaled by 2^14) and the five curves
// (first entry the length).
extern const int32_t kRawFoveonWeights[3][3][3];
extern const int32_t* const kRawFoveonCurves[5];
