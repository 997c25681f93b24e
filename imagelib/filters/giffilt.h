#pragma once
// The GIF filter: reads one frame of a GIF87a or GIF89a file (its
// transparency as a mask) and writes a single-frame GIF89a file. The LZW
// coding goes through the hooks of the parameters, else the library's
// default hooks.
#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;

// Reads the frame Params.GIFFrameIndex; FrameCount receives the number of
// frames in the file. A mask comes back (in AlphaMask, reused when given)
// when IgnoreAlpha is False and the frame has transparent pixels; nil
// otherwise. Bad data sets the abort flag.
void IEReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                     TIEProgressRec& Progress, bool ParamsOnly, TIEMask*& AlphaMask, bool IgnoreAlpha);
// Writes Bitmap at Params.BitsPerSample bits (1..8; other values write 8):
// with an alpha channel one colour fewer, the last index transparent.
// Short writes, an empty or oversized bitmap and a missing encoder hook set
// the abort flag.
void IEWriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
// Creates the file and writes it with IEWriteGIFStream.
void IEWriteGIFFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// The most pixels Bytes bytes of GIF LZW data can describe: a bound for
// sizes read from a file before anything is allocated for them.
int64_t IEGIFMostPixels(int64_t Bytes);
// Frames and logical screens up to this many pixels are taken on the file's
// word (within what the rest of the file could describe); larger ones only
// as far as their own data can reach.
constexpr int64_t IEGIFTrustedPixels = int64_t(1) << 24;
