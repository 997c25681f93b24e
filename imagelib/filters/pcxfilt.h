#pragma once
// The PCX and DCX filters: format test.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsDCXStream(TStream* Stream);
