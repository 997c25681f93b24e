#pragma once
// The PNM filter (portable bitmap, greymap and pixmap, ASCII and raw forms)
// and the WBMP filter (wireless bitmaps of type 0).
#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

bool IEIsPNMStream(TStream* Stream);

// Reads the next header token: a word of letters and digits (the byte after
// it is consumed), or "#" and the trimmed text of a comment line. At the end
// of the stream Token is left as it was.
void IEReadPNMToken(TStream* Stream, std::string& Token);
void IEReadPNMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly);
// Writes P4 (ie1g or 1 bit a sample), P5 (8 bits, 1 sample) or P6 (8 or 16
// bits, 3 samples; an ieRGB48 bitmap always at 16 bits).
void IEWritePNMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// One multi-byte integer of a WBMP header (at most 4 bytes of 7 bits); -1
// when the stream ends inside it.
int32_t IEReadWBMPInteger(TStream* Stream);
void IEReadWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool ParamsOnly);
// Writes a 1-bit copy; a bitmap larger than 255 pixels is reduced first so
// that its larger side is 255.
void IEWriteWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
