#pragma once
// The TIFF filter: format tests.
#include <cstdint>

#include "platform/rtl/Classes.h"

// A TIFF whose first IFD lies inside the stream and has width and height.
bool IEIsTIFFStream(TStream* Stream);
// A TIFF that is a camera raw file (DNG, colour-filter or linear raw data, or
// a TIFF/EP file whose main image is a small preview).
bool IEIsCameraRawTIFFStream(TStream* Stream);
