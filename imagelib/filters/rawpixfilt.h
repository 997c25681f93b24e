#pragma once
// The headerless raw pixel reader.
#include <cstdint>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// Fills Bitmap, allocated by the caller in the size and pixel format of the
// data, from the stream: the parameters give the bytes to skip, the row
// alignment in bits, interleaved or planar channels and blue-first order.
void IEReadRawPixelStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
