#pragma once
// The BMP filter: Windows bitmaps and bare device-independent bitmaps.
#include <cstdint>

#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads a BMP (or, with NoFileHeader, a bare DIB) from the position into
// Bitmap and Params. DataSize is the byte count from the position (0: not
// given). A 32-bit image with mixed alpha returns its alpha in AlphaMask
// (created when nil) unless IgnoreAlpha. A foreign or broken file sets the
// abort flag.
void IEReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, int64_t DataSize, TIOParamsVals& Params,
                     TIEProgressRec& Progress, bool ParamsOnly, bool NoFileHeader, TIEMask*& AlphaMask,
                     bool IgnoreAlpha);
// Writes Bitmap as a BMP by BMPHeaderKind and BMPCompression; a failed write
// sets the abort flag.
void IEWriteBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool SaveAlpha);

// One row of palette indexes (one per byte) as RLE8 or RLE4 codes, ended by
// an end-of-line code; returns the bytes written to Output (room for
// 2 x Width + 4 bytes needed).
int32_t IEEncodeBMPRLE8Row(const uint8_t* Row, int32_t Width, uint8_t* Output);
int32_t IEEncodeBMPRLE4Row(const uint8_t* Row, int32_t Width, uint8_t* Output);
