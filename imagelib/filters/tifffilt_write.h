#pragma once
// The TIFF writer: one page of a TIEBitmap as a new little-endian TIFF or
// inserted into an existing one, with its tags, the EXIF and GPS
// directories and the metadata blocks. With no bitmap it writes the tags
// alone (the EXIF blocks of JPEG files are built that way).
#include <cstdint>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/filters/tifffilt.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;

// Writes Bitmap (nil: tags only) with the settings of Params, which receive
// the settled BitsPerSample, SamplesPerPixel, TIFFPhotometric and
// TIFFCompression. Returns the page count of the file after the write: 1
// for a new file, the pages found plus 1 after an insertion, 0 when the file
// to insert into is refused (not a little-endian TIFF). Short writes set the
// abort flag; zlib and JPEG library failures raise.
int32_t IEWriteTIFFStream(TStream* Stream, bool InsertPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
                          TIEProgressRec& Progress);

// A rational of Value with the largest power-of-ten denominator (at most
// 1,000,000) whose numerator stays within 2,147,483,640; values beyond that
// saturate, values that are not finite give 0/1.
void IEDoubleToRational(double Value, int32_t& Numerator, int32_t& Denominator);
