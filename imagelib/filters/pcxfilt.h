#pragma once
// The PCX and DCX filters: run-length coded PCX pictures (one plane of 1, 4
// or 8 bits, three 8-bit planes, four 1-bit planes) and DCX containers, a
// table of page offsets followed by PCX pages.
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

bool IEIsDCXStream(TStream* Stream);

// Reads one PCX picture that starts at the position and spans DataSize bytes
// (the 256-colour palette trailer included); the stream is left at the
// picture's end. A foreign, broken or cut file sets the abort flag.
void IEReadPCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, int64_t DataSize,
                     TIEProgressRec& Progress, bool ParamsOnly);
// Writes Bitmap as one PCX picture at the position: 1 bit when BitsPerSample
// is 1, else BitsPerSample x SamplesPerPixel of 4, 8 or 24 bits (any other
// product writes 24 bits).
void IEWritePCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// Reads page DCXPageIndex (clamped to the pages there, and written back to
// every index of the parameters).
void IEReadDCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool ParamsOnly);
// Inserts Bitmap as a page in front of page DCXPageIndex (the page count
// appends it; a larger index adds no page) and rewrites the stream from 0.
// An empty stream counts as a container without pages. The stream is only
// replaced once the whole new container has been built.
void IEInsertDCXPage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// Codes Count samples Source[Index], Source[Index + Stride], ... as PCX runs
// into Dest (room for 2 x Count + 1 bytes); an odd Count gets a literal 0 so
// that the line decodes to an even length. Returns the bytes put into Dest.
int32_t IEEncodePCXRLE(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t Stride, int32_t Index);
// The page offsets of the table at the position (at most 1024, up to the
// first 0).
std::vector<uint32_t> IEReadDCXOffsets(TStream* Stream);
// Each page's size: up to the nearest larger offset of another page, or to
// the end of the stream.
std::vector<int64_t> IEGetDCXPageSizes(TStream* Stream, const std::vector<uint32_t>& Offsets);
