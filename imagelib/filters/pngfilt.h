#pragma once
// The PNG filter, over the system's PNG library.
#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;

// True when the stream starts with the PNG signature; the position is left
// alone, also when fewer than 8 bytes remain.
bool IEIsPNGStream(TStream* Stream);

// Reads a PNG into Bitmap (24 bits with an alpha channel where the file has
// alpha or transparency; 1-bit grey as ie1g; grey and palette files keep
// their format with NativePixelFormat) and Params. A broken or truncated
// file sets the abort flag; the rows read stay in the bitmap.
// Whether the image data of 8- and 16-bit RGB and RGBA files is read by the
// filter itself (the default, several times faster) rather than row by row
// through the PNG library; both give the same bitmap, parameters and errors.
// Tests and benchmarks compare the two.
extern bool IEPNGDirectImageData;

void IEReadPNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly);
