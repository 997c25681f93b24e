#pragma once
// The effects unit: free routines that change a 24-bit TBitmap (noise, grey,
// raindrops, smoothing, spray, mosaic, wave, Mandelbrot overlay, emboss,
// invert, ripple, posterize, bevel, oval), and a table of named resampling
// kernels with their support radii.
//
// Rows are reached through ScanLine (blue, green, red per pixel; row 0 the
// top). Random draws come from the runtime's generator (platform/rtl/Math.h),
// which the program never reseeds, so an effect repeats from run to run.
// Every routine stays inside its bitmaps for any argument: an empty picture,
// a Turbulence, Scale, wave Amount or Step of 0 or below, and a negative
// smoothing Amount leave the picture unchanged; BevelEffect works at most
// min(W, H) - 1 rows deep. The routines that do not make the bitmap 24-bit
// themselves leave a bitmap of another format unchanged, except SprayEffect,
// which moves its pixels through the canvas.
#include <cstddef>
#include <cstdint>

#include "platform/vcl/Graphics.h"

// The rows of a bitmap of three bytes a pixel, fetched once: row 0 is the
// top, rows may lie bottom-up in memory, so the distance between rows can be
// negative. Reading them needs no call on the bitmap, so threads may share
// them.
struct TRows24 {
  uint8_t* Top = nullptr;
  ptrdiff_t Stride = 0;
  int32_t W = 0;
  int32_t H = 0;
  uint8_t* Row(int32_t Y) const { return Top + Stride * Y; }
  uint8_t* At(int32_t X, int32_t Y) const { return Row(Y) + 3 * static_cast<ptrdiff_t>(X); }
  bool Empty() const { return W <= 0 || H <= 0; }
  // Rows without padding between them form one block, walked in memory
  // order by the routines that treat every pixel alike (rows lie bottom-up,
  // and walking them from the top runs against the memory's prefetching).
  bool Packed() const { return H == 1 || Stride == 3 * static_cast<ptrdiff_t>(W) || Stride == -3 * static_cast<ptrdiff_t>(W); }
  uint8_t* Lowest() const { return Stride < 0 ? Row(H - 1) : Top; }
};

// The rows of Bitmap (empty for an empty or missing one).
TRows24 RowsOf(TBitmap* Bitmap);

// Makes Bitmap a 24-bit W x H picture. One that already is keeps its pixels;
// otherwise they are left unset, for a caller that writes every pixel before
// any is read (no fill, no conversion of the old ones).
void Make24ForOverwrite(TBitmap* Bitmap, int32_t W, int32_t H);

// ---------------------------------------------------------------------------
// Resampling kernels (single precision; t = |X|, bounds tested with <)

float BoxKernel(float X);
float TriangleKernel(float X);
float HermiteKernel(float X);
float BellKernel(float X);
float BSplineKernel(float X);
// 1 at exactly 0, else sin(u) / u with u = pi * X rounded to single.
float NormalizedSinc(float X);
float Lanczos3Kernel(float X);
// The cubic with B = C = 1/3.
float MitchellKernel(float X);

struct TResampleKernel {
  const char* Name;
  float (*Kernel)(float X);
  float Support;  // beyond this distance from 0 the kernel is 0
};

constexpr int ResampleKernelCount = 7;
// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell".
extern const TResampleKernel ResampleKernels[ResampleKernelCount];

// ---------------------------------------------------------------------------
// Effects

// Above 255 gives 255, below 0 gives 0.
uint8_t ClampToByte(int32_t Value);

// Per channel (blue, green, red) a draw r = Random(Amount); the channel
// becomes ClampToByte(channel + r - Amount div 2).
void ColorNoiseEffect(TBitmap* Bitmap, int32_t Amount);
// One draw per pixel, added to all three channels alike.
void MonoNoiseEffect(TBitmap* Bitmap, int32_t Amount);
// Round(0.3 red + 0.59 green + 0.11 blue) in every channel.
void GrayscaleEffect(TBitmap* Bitmap);
// The same on Count pixels of three bytes (blue, green, red) through one of
// its ways: the portable loop or a vector one (a way the processor lacks
// gives way to the portable loop). The tests try each.
enum class GreyPath { Best, Plain, Ssse3, Avx2, Avx512 };
void GrayscalePixels(uint8_t* Bgr, size_t Count, GreyPath Path);
// Dst takes a copy of Src, then Src's pixels scatter to positions bent by
// cosine and sine waves of period Turbulence and size Scale.
void RaindropsEffect(TBitmap* Src, TBitmap* Dst, int32_t Turbulence, long double Scale);
// In place, each pixel becomes the mean of the four pixels Amount away on
// the diagonals (rows above already smoothed).
void DiagonalSmoothEffect(TBitmap* Bitmap, int32_t Amount);
// Column by column, each pixel takes a random neighbour within Amount.
void SprayEffect(TBitmap* Bitmap, int32_t Amount);
// Size x Size blocks take their top-left pixel's colour.
void MosaicEffect(TBitmap* Bitmap, int32_t Size);
// Rows shifted down by a per-column offset; Style 0 "Low", 1 "Medium",
// 2 "High".
void WaveEffect(TBitmap* Bitmap, int32_t Amount, int32_t Inference, int32_t Style);
// Iterations of z = z^2 + c until |z|^2 >= 4 or past 64: 1..65.
int32_t MandelbrotEscapeCount(long double CX, long double CY);
// Sets 24-bit; white where the escape count is above Threshold, else black.
void MandelbrotFill(TBitmap* Bitmap, int32_t Threshold);
// Paints the black part of MandelbrotFill over the picture.
void MandelbrotOverlay(TBitmap* Bitmap, int32_t Threshold);
void EmbossEffect(TBitmap* Bitmap);
// Sets 24-bit; 255 minus every channel.
void InvertEffect(TBitmap* Bitmap);
// Count 32-bit pixels (blue, green, red, alpha) in place: alpha 0 where
// all 32 bits equal Color, 255 everywhere else; the colours stay.
void ColorToAlpha(uint32_t* Pixels, size_t Count, uint32_t Color);
// Count 32-bit pixels from Src (at any byte) into Dst, made opaque: alpha
// 255, the colours kept.
void OpaqueCopy(const uint8_t* Src, uint32_t* Dst, size_t Count);
// Sets 24-bit; pixels copied down by a saw-tooth offset 0..min(H div 2, Amount).
void RippleEffect(TBitmap* Bitmap, int32_t Amount);
// Sets both to 24-bit; Dst = Step * Round(channel / Step), 255 where that
// exceeds 255. Only the part of Src that fits in Dst is written.
void PosterizeEffect(TBitmap* Src, TBitmap* Dst, int32_t Step);
// Sets 24-bit; light top and left bands, dark bottom and right bands, Depth
// pixels deep (at most min(W, H) - 1), mitred in the corners.
void BevelEffect(TBitmap* Bitmap, uint8_t Depth, int32_t Weight);
// Sets 24-bit; everything outside the ellipse filling the picture takes
// Color (system colours resolved).
void OvalEffect(TBitmap* Bitmap, TColor Color);
