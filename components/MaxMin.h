#pragma once
// Integer routines shared by the component and picture units.
#include <cstdint>

// B when B is not smaller than A, else A.
inline int32_t TakeLarger(int32_t A, int32_t B) { return B >= A ? B : A; }
// A when A is smaller than B, else B.
inline int32_t TakeSmaller(int32_t A, int32_t B) { return A < B ? A : B; }
