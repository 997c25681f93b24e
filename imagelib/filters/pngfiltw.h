#pragma once
// The PNG writer, over the system's PNG library.
#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Writes Bitmap as a PNG with the PNG settings of Params (interlacing, row
// filter, deflate level, background, text chunks) and its resolution.
// SamplesPerPixel 1 writes a palette (or a grey file when the picture is
// grey), BitsPerSample 1 a 1-bit grey file, anything else 8-bit RGB.
// AlphaMask, when given and not full, is written as alpha: an RGBA file, or
// a palette whose entry 0 is the transparent background. A BitsPerSample that
// a one-sample PNG cannot hold becomes 8 in Params.
// An empty bitmap or a stream that takes fewer bytes than offered sets the
// abort flag (the file then ends after the current row); a library error
// raises EInvalidGraphic "Error on creating PNG".
void IEWritePNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      TIEMask* AlphaMask);
