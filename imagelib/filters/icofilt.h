#pragma once
// The icon and cursor filter: reads one image of an icon or cursor directory
// (bitmaps of 1, 4, 8, 24 or 32 bits, or PNG-compressed entries) and writes
// icons of one image per requested size and bit count.
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;
struct TIEICOSize;

bool IEIsICOStream(TStream* Stream);
bool IEIsCURStream(TStream* Stream);

// Reads entry ICOImageIndex of an icon (a stream that starts "BM" is read as
// a BMP) and lists the sizes and bit counts of the first 16 entries in
// ICOSizes and ICOBitCounts. Unless IgnoreAlpha the transparency comes back
// in AlphaMask (created when nil; freed and nil when every pixel is
// opaque). Transparent pixels of 1- to 8-bit images get ICOBackground. A
// foreign, broken or short file, or an index outside the directory, sets the
// abort flag.
void IEReadICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TIEProgressRec& Progress, TIEMask*& AlphaMask, bool IgnoreAlpha);
// The same for entry CURImageIndex of a cursor, with its hot spot; unless
// IgnoreAlpha the mask always comes back.
void IEReadCURStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TIEProgressRec& Progress, TIEMask*& AlphaMask, bool IgnoreAlpha);
// Writes an icon of one image per size (each side 1 to 256), resampled from
// Bitmap (ie24RGB or ie1g), at the bit count of the same position of
// BitCounts: 1, 4, 8, 24 or 32, or 0 for the depth the parameters give.
void IEWriteICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      const std::vector<TIEICOSize>& Sizes, const std::vector<int32_t>& BitCounts);
