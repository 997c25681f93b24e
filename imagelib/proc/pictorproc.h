#pragma once
// Free pixel routines of the image processing that the whole image library
// calls: numbers, colours, packed bits, framework-bitmap copies, conversions
// to 1 bit per pixel, colour reduction, grey histograms and thresholding.
#include <cstdint>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/vuzevavir.h"
#include "platform/vcl/Graphics.h"

// ---------------------------------------------------------------------------
// Numbers
int32_t IECeil(double X);
int32_t IEFloor(double X);
double IEMinFloat(double A, double B);
double IEMaxFloat(double A, double B);
int32_t IEMinInt(int32_t A, int32_t B);
int32_t IEMaxInt(int32_t A, int32_t B);
int32_t IEClampInt(int32_t Value, int32_t MinValue, int32_t MaxValue);
int32_t IEClampByte(int32_t Value);
void IESwapInt(int32_t& A, int32_t& B);
void IESwapByte(uint8_t& A, uint8_t& B);
void IEOrderRectCoords(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2);

// ---------------------------------------------------------------------------
// Colours. A packed colour is red shl 16 + green shl 8 + blue.
TIEColorTripleRec IEMakeRGB(uint8_t R, uint8_t G, uint8_t B);
int32_t IERGBToGray(uint32_t RGB);
TColor IETripleToTColor(const TIEColorTripleRec& RGB);
TIEColorTripleRec IETColorToTriple(TColor Color);
bool IEEqualRGB(const TIEColorTripleRec& A, const TIEColorTripleRec& B);
int32_t IENearestPaletteIndex(const TIEColorTripleRec* Palette, int32_t Count, const TIEColorTripleRec& Color);
void IERGBToHSL(const TIEColorTripleRec& RGB, double& H, double& S, double& L);
TIEColorTripleRec IEHSLToRGB(double H, double S, double L);
inline uint32_t IEPackRGB(const TIEColorTripleRec& C) {
  return (uint32_t(C.rgbtRed) << 16) | (uint32_t(C.rgbtGreen) << 8) | C.rgbtBlue;
}

// ---------------------------------------------------------------------------
// Bits and bytes. Packed 1-bit rows: pixel i is bit 7 - (i mod 8) of byte i div 8.
bool IEGetBit(const void* Buffer, int32_t Index);
void IESetBit(void* Buffer, int32_t Index, bool Value);
void IECopyBits(void* Dest, const void* Source, int32_t DestBitOffset, int32_t SourceBitOffset, int32_t BitCount,
                int32_t SourceSize);
void IEInvertBytes(void* Buffer, int32_t Count);
void IEInvertBitmap(TIEBitmap* Bitmap);
void IECopySwapRB(void* Dest, const void* Source, int32_t Count);
void IESwapRB(void* Buffer, int32_t Count);
void IESwapRB48(void* Buffer, int32_t Count);
void IESwapPaletteRB(TIEColorTripleRec* Palette, int32_t Count);

// Eight 3-byte pixels per byte value, white for a set bit, black for a clear one.
extern uint8_t IEBitExpandTable[256][24];
void IEBuildBitExpandTable();

// Bayer ordered-dither thresholds 0..63, indexed [x and 7][y and 7].
extern const int32_t IEOrderedDitherMatrix[8][8];

// ---------------------------------------------------------------------------
// Bitmaps
void IECopyTBitmap(TBitmap* Source, TBitmap* Dest);
TBitmap* IECloneTBitmap(TBitmap* Source);
bool IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B);

// ---------------------------------------------------------------------------
// Conversions and colour reduction
void IEConvertRectToGray(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender);
void IEQuantizeInPlace(TIEBitmap* Bitmap, int32_t NumColors, TIEColorTripleRec* Palette,
                       const TIEProgressEvent& OnProgress, TObject* Sender);
void IEConvertTo1BitOrdered(TIEBitmap* Bitmap, TIEProgressRec& Progress);
void IEConvertTo1BitThreshold(TIEBitmap* Bitmap, int32_t Threshold, TIEProgressRec& Progress);
TIEBitmap* IETwoColorsTo1Bit(TIEBitmap* Bitmap, TIEColorTripleRec& Color0, TIEColorTripleRec& Color1);
void IEConvert1BitTBitmapTo24Bit(TBitmap* Source, TBitmap* Dest, TIEProgressRec& Progress);
int32_t IEConvertRowBits(const void* Source, void* Dest, uint16_t SourceBits, uint16_t DestBits, uint16_t Width,
                         const TIEColorTripleRec* Palette, const TIEQuantizer* Quantizer);

// ---------------------------------------------------------------------------
// Rotation and flips. Angles in degrees, positive counter-clockwise.
void IERotate90Clockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IERotate90CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IERotateBitmap(TIEBitmap* Bitmap, double Angle, bool AntiAlias, TIEColorTripleRec Background,
                    const TIEProgressEvent& OnProgress, TObject* Sender);
void IERotateBitmapAnyFormat(TIEBitmap* Bitmap, bool FillWhite, TIEProgressRec& Progress, double Angle);
// Direction 0 mirrors left to right, 1 flips top to bottom; the alpha channel follows.
void IEFlipBitmap(TIEBitmap* Bitmap, int32_t Direction);

// ---------------------------------------------------------------------------
// Histograms and thresholding
void IEGrayHistogram(TIEBitmap* Bitmap, int32_t* Histogram);
void IEAverageColor(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B);
void IEThresholdTo1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TIEProgressRec& Progress);
void IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, const int32_t* Target, int64_t TargetCount);
void IEMatchHistograms(TIEBitmap* Reference, TIEBitmap* Bitmap);

// ---------------------------------------------------------------------------
// Gaussian blur. Weights in 16.16 fixed point, indexed -100..100 (Weight[i + 100]);
// only -HalfWidth..HalfWidth are used.
struct IEGaussKernelRec {
  uint8_t HalfWidth = 1;
  int32_t Weight[201] = {};
};
void IEBuildGaussianKernel(IEGaussKernelRec& Kernel, double Radius);
// One blurred row of one byte per pixel; the row's ends are repeated.
void IEBlurRow8(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width);
// Blurs X1..X2 x Y1..Y2 (inclusive, clamped to the image) of an ie8g bitmap in
// place, rows first, then columns; other formats and Radius <= 0 do nothing.
void IEBlurRect8Bit(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius);

// ---------------------------------------------------------------------------
// Point-sampled stretch and packed device-independent bitmaps

// Stretches the whole Source into Dest (same pixel format, allocated at the
// target size) by point sampling; returns Dest.
TIEBitmap* _IEBmpStretchEx(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender);
// A new movable global block holding a packed bottom-up DIB of the columns
// X1..X2-1 and rows Y1..Y2-1 (X2, Y2 of 0: the width, the height). ie1g,
// ie8g, ie8p and ie24RGB keep their depth; other formats become 24 bits.
HGLOBAL _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Maps the bytes of an uncompressed 24-bit packed DIB through the gamma table.
void IEGammaCorrectDIB(HGLOBAL DIB, double Gamma);
