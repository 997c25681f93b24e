#pragma once
// The JPEG 2000 filter: format tests.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsJP2Stream(TStream* Stream);
bool IEIsJ2KStream(TStream* Stream);
