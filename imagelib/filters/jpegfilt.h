#pragma once
// The JPEG filter, over the system's JPEG library.
#include <cstdint>

#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

class TIEBitmap;
class TIOParamsVals;

// Raised by the writer with the library's message text.
VELMORA_DECLARE_EXCEPTION(EIEJpegException, Exception)

// Stream position of the first bytes FF D8 FF within 100 bytes of the
// current position, or -1; the position is left alone.
int64_t IEFindJPEGStart(TStream* Stream);

// The library's text of a message code, placeholders written as "?";
// "Corrupted" past the codes of the library's table.
std::string IEJpegMessageText(int32_t Code);

// Reads the JPEG found within 100 bytes of the position into Bitmap (24 bits,
// or 8-bit grey and CMYK with NativePixelFormat) and Params, keeping every
// COM and APPn marker but the first APP0 in JPEGMarkers. Errors of the data
// set the abort flag; nothing is raised. MaxRows -1 reads every row.
// SmoothChroma off gives each subsampled chroma sample to all the pixels it
// covers, where the library would interpolate between neighbours.
void IEReadJPEGStream(TStream* Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                      TIEProgressRec& Progress, bool ParamsOnly, bool KeepYCbCr, bool ReadMetadata, bool InvertCMYK,
                      bool DropAppliedICC, bool ReadICCChunks, int32_t MaxRows, bool SmoothChroma = true);
// Writes Bitmap with the JPEG settings of Params and its markers (APP14
// left out). An empty bitmap or a short write sets the abort flag; a library
// error sets it and raises EIEJpegException.
void IEWriteJPEGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
// How the writer hands a colour picture with 2x2 chroma reduction to the
// library: as Y, Cb and Cr planes it computes itself, with 256-bit vector
// instructions when the processor has them (jcVectorRows) or with plain code
// (jcPlainRows), or as blue, green, red rows that the library converts and
// reduces (jcLibraryRows). All three give the same file byte for byte; tests
// and benchmarks compare them.
enum TIEJpegRowConversion { jcVectorRows, jcPlainRows, jcLibraryRows };
extern TIEJpegRowConversion IEJpegWriteRows;
// How the reader makes the rows of a colour picture with 2x2 chroma
// reduction read at full size: from the library's Y, Cb and Cr planes with
// its own interpolation and colour conversion (vector or plain code), or as
// the library's blue, green, red rows (jcLibraryRows). All three give the
// same pixels.
extern TIEJpegRowConversion IEJpegReadRows;
// Collects the "ICC_PROFILE" APP2 chunks from the position into the input
// profile of Params; the position is restored.
void IEReadJPEGICCProfile(TStream* Stream, TIOParamsVals& Params);
// The number of bytes from the position up to and including the first EOI
// marker found by walking the marker segments (to the end of the stream when
// there is none); the position is restored.
int64_t IEJPEGStreamLength(TStream* Stream);

// Decoding steps through which the camera RAW reader drives the library,
// one library call each. A library error raises EIEJpegException with the
// message text once control is back out of the library ("Application
// transferred too few scanlines" raises nothing). Output is red, green,
// blue, three samples per pixel.
struct jpeg_decompress_struct;
using TIEJpegDecompressor = jpeg_decompress_struct*;
// A fill routine supplied by the caller, with the pointer given beside it:
// it hands the next data over with IEJpegSetSourceBuffer and answers True;
// False, or an exception (caught before it reaches the library), feeds an
// EOI marker.
using IEJpegFillRoutine = bool (*)(TIEJpegDecompressor, void* User);
constexpr int32_t IEJpegImagePool = 1;

TIEJpegDecompressor IEJpegNewDecompressor();
void IEJpegFreeDecompressor(TIEJpegDecompressor Decompressor);
void* IEJpegNewErrorManager(TIEJpegDecompressor Decompressor);
void IEJpegFreeErrorManager(void* ErrorManager);
void IEJpegCreateDecompress(TIEJpegDecompressor Decompressor);
void IEJpegDestroyDecompress(TIEJpegDecompressor Decompressor);
void IEJpegSetStreamSource(TIEJpegDecompressor Decompressor, TStream* Stream, bool* Aborting);
void IEJpegSetFillInputBuffer(TIEJpegDecompressor Decompressor, IEJpegFillRoutine Routine, void* User);
void IEJpegSetSourceBuffer(TIEJpegDecompressor Decompressor, const uint8_t* Data, size_t Size);
int32_t IEJpegReadHeader(TIEJpegDecompressor Decompressor, bool RequireImage);
bool IEJpegStartDecompress(TIEJpegDecompressor Decompressor);
int32_t IEJpegOutputWidth(TIEJpegDecompressor Decompressor);
int32_t IEJpegOutputHeight(TIEJpegDecompressor Decompressor);
int32_t IEJpegOutputComponents(TIEJpegDecompressor Decompressor);
int32_t IEJpegOutputScanline(TIEJpegDecompressor Decompressor);
uint8_t** IEJpegAllocSampleArray(TIEJpegDecompressor Decompressor, int32_t PoolId, int32_t SamplesPerRow,
                                 int32_t NumRows);
int32_t IEJpegReadScanlines(TIEJpegDecompressor Decompressor, uint8_t** Rows, int32_t MaxLines);
void IEJpegFinishDecompress(TIEJpegDecompressor Decompressor);
