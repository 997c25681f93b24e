#pragma once
// Integer helpers shared by every drawing routine of the bitmap engine.
#include <cstdint>

// 0 below 0, 255 above 255, else the value.
int32_t ClampByte(int32_t Value);
// Lo when Value < Lo, else Hi when Value > Hi, else Value.
int32_t ClampToRange(int32_t Value, int32_t Lo, int32_t Hi);
// Stores Value in Count consecutive 32-bit words; nothing when Count <= 0.
void FillDwords(void* Dest, int32_t Count, uint32_t Value);
// Exchanges A and B when A > B.
void SortPair(int32_t& A, int32_t& B);
// Orders A and B, then clips them to 0 .. Size - 1; True when something is left.
bool ClipSpan(int32_t& A, int32_t& B, int32_t Size);
// Arithmetic (sign-keeping) shifts.
inline int32_t ShiftRight4(int32_t Value) { return Value >> 4; }
inline int32_t ShiftRight8(int32_t Value) { return Value >> 8; }
inline int32_t ShiftRight9(int32_t Value) { return Value >> 9; }
inline int32_t ShiftRight12(int32_t Value) { return Value >> 12; }
// A * B / C with a 64-bit product, halves rounded away from zero. -1 when the
// quotient does not fit in 32 bits, and always when C is 0.
int32_t MulDivRound(int32_t A, int32_t B, int32_t C);
