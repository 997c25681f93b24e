#pragma once
// Metafile format tests.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsWMFStream(TStream* Stream);
bool IEIsEMFStream(TStream* Stream);
