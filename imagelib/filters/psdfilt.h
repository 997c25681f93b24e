#pragma once
// The Photoshop filter: format test, reader (merged image, layers, layer
// masks and the handled image resources) and writer (PackBits channels).
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

bool IEIsPSDStream(TStream* Stream);

// Reads one document from the current position. Bitmap nil reads the
// parameters (and layers) only. Layers, when given, receives one new
// TIELayer per layer read (a layer mask as a mask layer right after its
// layer); the caller owns them. Layers are read when LoadLayers is set, or
// when the document has exactly one layer; loaded layers leave Bitmap alone.
// A bad header, a broken layer section or data that ends early set the abort
// flag (rows decoded before the end are kept).
void IEReadPSDStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                     bool LoadLayers, TList* Layers);

// Writes MergedBitmap and the layers of Layers (a list of TIELayer, may be
// empty but must be given), every channel PackBits-compressed. The caller's
// layers and bitmaps are left as they were. A pixel format that has no
// colour mode, or a short write, set the abort flag.
void IEWritePSDStream(TStream* Stream, TIOParamsVals& Params, TIEProgressRec& Progress, TIEBitmap* MergedBitmap,
                      TList* Layers);

// PackBits: Data packed into Out (replacing its content). Runs of four or
// more equal bytes become repeat runs; a literal run holds at most 128 bytes.
void IEPSDPackBits(const uint8_t* Data, int32_t Length, std::vector<uint8_t>& Out);
// Expands Packed into Out, writing at most OutLength bytes (the excess of a
// run that goes beyond is dropped). Returns the number of bytes written.
int32_t IEPSDUnpackBits(const uint8_t* Packed, int32_t PackedLength, uint8_t* Out, int32_t OutLength);
