#include "gfx32/Gfx32_LowLevel.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CopyBytes.h"

int32_t ClampByte(int32_t Value) {
  if (Value < 0) return 0;
  if (Value > 255) return 255;
  return Value;
}

int32_t ClampToRange(int32_t Value, int32_t Lo, int32_t Hi) {
  if (Value < Lo) return Lo;
  if (Value > Hi) return Hi;
  return Value;
}

void FillDwords(void* Dest, int32_t Count, uint32_t Value) {
  if (Count <= 0) return;
  copybytes::FillDwords(static_cast<uint32_t*>(Dest), Value, static_cast<size_t>(Count));
}

void SortPair(int32_t& A, int32_t& B) {
  if (A > B) std::swap(A, B);
}

bool ClipSpan(int32_t& A, int32_t& B, int32_t Size) {
  SortPair(A, B);
  if (A < 0) A = 0;
  if (B > Size - 1) B = Size - 1;
  return B >= A;
}

int32_t MulDivRound(int32_t A, int32_t B, int32_t C) {
  const uint64_t a = A < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(A)) : static_cast<uint64_t>(A);
  const uint64_t b = B < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(B)) : static_cast<uint64_t>(B);
  const uint64_t c = C < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(C)) : static_cast<uint64_t>(C);
  const uint64_t product = a * b;  // at most 2^62: no overflow
  // The quotient must fit in 32 bits: the high word of the product, doubled,
  // must stay below the divisor (this also rejects a zero divisor).
  if (2 * (product >> 32) >= c) return -1;
  uint64_t q = product / c;
  const uint64_t r = product % c;
  if (2 * r >= c) ++q;
  const bool negative = ((A < 0) + (B < 0) + (C < 0)) % 2 == 1;
  // q fits in 32 unsigned bits; negate or store with wrap-around like the
  // 32-bit register arithmetic it stands for.
  const uint32_t q32 = static_cast<uint32_t>(q);
  return static_cast<int32_t>(negative ? 0u - q32 : q32);
}
