#pragma once
// Colour reduction and pixel-format conversion of framework bitmaps into BMP
// file images in memory. The reduction routines work on device-independent
// rows: bottom-up, each row padded to a multiple of 4 bytes, 24-bit pixels as
// blue, green, red. Palettes are 256 entries of blue, green, red, reserved.
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

enum TColorMappingKind : uint8_t { cmHistogram, cmQuantize, cmTruncate784, cmTruncate666, cmTripel, cmGrayscale };

// The reduction used by ConvertBitmapToDIBStreamByColors and the GIF frame
// encoder.
extern TColorMappingKind DefaultColorMapping;

// A new stream (position 0, owned by the caller) holding a BMP file image of
// Bitmap at PixelFormat (pf1bit, pf4bit, pf8bit or pf24bit).
TMemoryStream* ConvertBitmapToDIBStream(TBitmap* Bitmap, TPixelFormat PixelFormat, TColorMappingKind Method);
TMemoryStream* ConvertBitmapToDIBStreamByColors(TBitmap* Bitmap, int32_t Colors);
TPixelFormat PixelFormatOfBitmap(TBitmap* Bitmap);

// Raises EInvalidGraphic "Bitmap image is not valid".
[[noreturn]] void RaiseInvalidBitmap();

// The reduction routines over 24-bit rows. Each rewrites the rows in place as
// 8-bit rows (((8 x width + 31) div 32) x 4 bytes apart, starting at rows) and
// fills palette (256 entries, 1024 bytes).
namespace vxgraph {
// Popularity method with a hashed histogram of at most 2049 colours; returns
// the number of distinct (masked) colours found.
int HistogramReduce(uint8_t* rows, int width, int height, uint8_t* palette, int wanted);
// Median cut over 4096 cells of 4-bit colours; returns the number of colours.
int MedianCutQuantize(uint8_t* rows, int width, int height, uint8_t* palette, int wanted);
void Truncate784(uint8_t* rows, int width, int height, uint8_t* palette);
void Truncate666(uint8_t* rows, int width, int height, uint8_t* palette);
void Tripel(uint8_t* rows, int width, int height, uint8_t* palette);
void Grayscale(uint8_t* rows, int width, int height, uint8_t* palette);
// Index of the nearest level of a level table (4, 6, 7 or 8 levels) for v.
uint8_t NearestLevel(int levels, uint8_t v);
}  // namespace vxgraph
