#pragma once
// The JPEG filter.
#include <cstdint>

#include "platform/rtl/Classes.h"

// Stream position of the first bytes FF D8 FF within 100 bytes of the
// current position, or -1; the position is left alone.
int64_t IEFindJPEGStart(TStream* Stream);
