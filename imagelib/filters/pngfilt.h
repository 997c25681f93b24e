#pragma once
// The PNG filter.
#include "platform/rtl/Classes.h"

// True when the stream starts with the PNG signature; the position is left
// alone, also when fewer than 8 bytes remain.
bool IEIsPNGStream(TStream* Stream);
