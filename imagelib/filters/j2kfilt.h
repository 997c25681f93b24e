#pragma once
// The JPEG 2000 filter: JP2 files and bare code streams, read and written
// through OpenJPEG.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

bool IEIsJP2Stream(TStream* Stream);
bool IEIsJ2KStream(TStream* Stream);

// Reads either kind (told apart by content) into an ie24RGB bitmap, or ie1g
// for a 1-bit grey image. An unreadable stream, a colour space the filter
// does not map or a precision outside 1..32 set the abort flag.
void IEReadJ2000Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                       bool ParamsOnly);
// Writes an ie24RGB or ie1g bitmap: Format 0 a JP2 file, 1 a J2K code stream.
// An encoder failure, a short write or a colour space other than 0, 1 and 2
// set the abort flag.
void IEWriteJ2000Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                        int32_t Format);

// The encoder's option text for the parameters: "rate=" with the rate
// written with a point, then " prg=lrcp" or " prg=rlcp" by the progression.
std::string IEJ2000Options(const TIOParamsVals& Params);

// The chroma tables of the YCbCr conversion, filled by the library's
// start-up: indexed by a chroma byte.
struct TIEJ2000YCbCrTables {
  int32_t CrR[256], CbB[256], CrG[256], CbG[256];
};
const TIEJ2000YCbCrTables& IEJ2000YCbCr();
void IEJ2000Startup();

// Count pixels from three rows of 32-bit samples (red, green, blue) as blue,
// green, red bytes, each sample clamped to 0..255: the reader's way for 8-bit
// components that need no mapping (grey passes its row three times). The
// plain loop is the reference; the AVX2 loop, chosen when the processor has
// it, gives the same bytes (g++ at -O2 leaves the plain loop scalar).
void IEJ2000SamplesToBGRPlain(const int32_t* R, const int32_t* G, const int32_t* B, uint8_t* D, size_t Count);
#if defined(__x86_64__) && defined(__GNUC__)
void IEJ2000SamplesToBGRAvx2(const int32_t* R, const int32_t* G, const int32_t* B, uint8_t* D, size_t Count);
#endif
