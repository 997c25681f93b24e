#pragma once
// The icon and cursor filter: format tests.
#include <cstdint>

#include "platform/rtl/Classes.h"

bool IEIsICOStream(TStream* Stream);
bool IEIsCURStream(TStream* Stream);
