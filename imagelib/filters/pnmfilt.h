#pragma once
// The PNM filter: format test.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsPNMStream(TStream* Stream);
