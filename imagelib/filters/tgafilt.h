#pragma once
// The Targa filter: uncompressed and run-length encoded colour-mapped,
// true-colour and grey pictures, with the extension area and footer.
#include <cstdint>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;

bool IEIsTGAStream(TStream* Stream);
// Reads one picture; a mask comes back when the file holds alpha and
// IgnoreAlpha is False (nil when every pixel is transparent).
void IEReadTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly, TIEMask*& AlphaMask, bool IgnoreAlpha);
// Writes an ie24RGB or ie1g bitmap at 1, 4, 8, 24 or (with a mask that is
// not full) 32 bits, by the parameters; other pixel formats write nothing.
void IEWriteTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      TIEMask* AlphaMask);
