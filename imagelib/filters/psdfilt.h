#pragma once
// The Photoshop filter: format test.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsPSDStream(TStream* Stream);
