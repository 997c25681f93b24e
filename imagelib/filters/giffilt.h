#pragma once
// The GIF filter: reads one frame of a GIF87a or GIF89a file (its
// transparency as a mask) and writes a single-frame GIF89a file. The LZW
// coding goes through the hooks of the parameters, else the library's
// default hooks.
#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/vcl/GifLimits.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;

// Reads the frame Params.GIFFrameIndex; FrameCount receives the number of
// frames in the file. A mask comes back (in AlphaMask, reused when given)
// when IgnoreAlpha is False and the frame has transparent pixels; nil
// otherwise. Bad data sets the abort flag. A frame whose data ends before
// its last pixel keeps what the screen shows of it or what the data reached
// (IEGIFKeptFrame; Params.Width and Height give the size kept); when the
// data was cut short (no end code) the flag stays down and the record's
// AbortMessage says that the picture is incomplete.
void IEReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                     TIEProgressRec& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool IgnoreAlpha);
// Writes Bitmap at Params.BitsPerSample bits (1..8; other values write 8):
// with an alpha channel one colour fewer, the last index transparent.
// Short writes, an empty or oversized bitmap and a missing encoder hook set
// the abort flag.
void IEWriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
// Writes the file with IEWriteGIFStream through a temporary file beside it:
// a write that fails or aborts leaves the file as it was.
void IEWriteGIFFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

