#pragma once
// The Targa filter: format test.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsTGAStream(TStream* Stream);
