#pragma once
// Integer conversion and fit-inside arithmetic of the thumbnail tiles.
#include <cstdint>

#include "platform/rtl/Types.h"

// X when whole; otherwise the next integer away from zero (2 for 1.25, -2 for -1.25).
int32_t AwayFromZero(long double X);

// The size of Size scaled by one factor so it fits inside Box: (1000, 500) in
// (200, 200) gives (200, 100). A zero side of Size counts as scale 0.
TPoint FitInside(TPoint Size, TPoint Box);
