#pragma once
// Row reading and writing shared by the resamplers: every source row is
// copied out of the bitmap at once (file-backed bitmaps lend one row at a
// time), 1-bit rows are widened to one byte per pixel (0 or 255).
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/SysUtils.h"

namespace pictorproc_resamplerows {

// Row Y of Bitmap as bytes: ie1g widened to 0 / 255, other formats copied
// with their own pixel size.
inline void ReadRow(TIEBitmap* bitmap, int32_t y, uint8_t* out) {
  const int32_t w = bitmap->Width();
  const auto* s = static_cast<const uint8_t*>(bitmap->Scanline(y));
  if (bitmap->PixelFormat() == ie1g) {
    for (int32_t x = 0; x < w; ++x) out[x] = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
  } else {
    std::memcpy(out, s, size_t(w) * size_t(IEBytesPerPixel(bitmap->PixelFormat())));
  }
}

// Writes W bytes of grey into all three channels of row Y of an ie24RGB bitmap.
inline void WriteGreyAs24(TIEBitmap* bitmap, int32_t y, const uint8_t* grey, int32_t w) {
  auto* d = static_cast<uint8_t*>(bitmap->Scanline(y));
  for (int32_t x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = grey[x];
}

// Writes a whole row of the bitmap's own pixel size.
inline void WriteRow(TIEBitmap* bitmap, int32_t y, const uint8_t* row) {
  std::memcpy(bitmap->Scanline(y), row, size_t(bitmap->Width()) * size_t(IEBytesPerPixel(bitmap->PixelFormat())));
}

// Acc[k] += Weight * Src[k], and Acc[k] += Weight * (A[k] + B[k]), for k
// below Count: the inner loops of the separable passes, vectorised.
void AccumulateRow(int32_t* Acc, const uint8_t* Src, int32_t Weight, size_t Count);
void AccumulateRowPair(int32_t* Acc, const uint8_t* A, const uint8_t* B, int32_t Weight, size_t Count);

// Kernel sums of three-byte pixels along one row: Padded holds the row with
// its reflected edges, pixel 0 of Padded being tap index Lo; output pixel i
// adds Groups[i] groups of four taps from pixel First[i] with the weights at
// Weights[Offset[i] ...] (16 per group: two taps per 32-bit lane for each
// channel, see PackTaps). Sums gets three sums per output pixel and one
// more element of room.
struct TPackedTaps {
  int32_t Lo = 0, Hi = -1;
  std::vector<int32_t> First, Groups, Offset;
  std::vector<int16_t> Weights;
};
// False when the processor lacks the vector instructions or the plain loops
// were asked for.
bool VectorKernelRows();
// The plain loops everywhere (On = false), or the vector ones where the
// processor has them: for comparing the two.
void UseVectorKernelRows(bool On);
// Out[k] = blend of A[k] and B[k]: (A * Frac + B * (4096 - Frac) + 2048) /
// 4096 rounded half to even and clamped to a byte; Out overlaps neither.
// The second form takes a weight per byte.
void BlendRow(const uint8_t* A, const uint8_t* B, uint8_t* Out, size_t Count, int32_t Frac);
void BlendRowEach(const uint8_t* A, const uint8_t* B, uint8_t* Out, size_t Count, const int32_t* Frac);
uint8_t BlendByte(uint8_t A, uint8_t B, int32_t Frac);

// Only where VectorKernelRows () holds.
void KernelSumsRow3(const uint8_t* Padded, const TPackedTaps& Taps, int32_t Count, int32_t* Sums);
// Sums[3 i + ch] = the sum of channel ch over the Count[i] three-byte pixels
// of Row from pixel First[i], for i below N; every Count[i] is 1 or more,
// Row has 16 bytes of room after its last pixel and Sums one element after
// its last sum. Only where VectorKernelRows () holds.
void BoxSumsRow3(const uint8_t* Row, const int32_t* First, const int32_t* Count, int32_t N, int32_t* Sums);
// BoxSumsRow3 of N boxes of Count pixels each (1 to 5), box i from pixel
// Step * i.
void BoxSumsRow3Even(const uint8_t* Row, int32_t Step, int32_t Count, int32_t N, int32_t* Sums);
// The same of one-byte pixels: Sums[i] = the sum of the Count[i] bytes of
// Row from byte First[i], Row having 16 bytes of room after a box's last
// byte; Sums gets one sum a box.
void BoxSumsRow1(const uint8_t* Row, const int32_t* First, const int32_t* Count, int32_t N, int32_t* Sums);

// Out[k] = Sum[k] / Divisor[k], truncated, for k below Count: every
// divisor from 1 to 8192, Inverse[k] = 1.0f / Divisor[k], and every sum
// from 0 to 255 times its divisor.
void DivideRow(const int32_t* Sum, const int32_t* Divisor, const float* Inverse, uint8_t* Out, size_t Count);

// The cubic convolution of the area-weighted bicubic resampling, with its
// clamp to 0 .. 255 and in the order of its plain loops. Across a row of
// three-byte pixels held as doubles (Row, with one element of room after
// its last pixel): Out[3 i + ch] = the weights Weights[4 i ..] applied to
// Row[Index[4 i + j] + ch] for j from 0 to 3, Index giving element offsets,
// and Truncated[3 i + ch] the same truncated; Out and Truncated have one
// element of room after their last value. Down four rows (Rows[0 .. 3]),
// with Weights[0 .. 3]: Out[k] = the value, or with HLen Out[k] +=
// HLen[k] * VLen * value. FinishAreaRow: Out[k] = Sums[k] * Area clamped
// to 0 .. 255 and truncated, Sums[k] cleared. Only where VectorKernelRows ()
// holds.
void CubicPiecesRow3(const double* Row, const int32_t* Index, const double* Weights, size_t Pieces, double* Out,
                     double* Truncated);
void CubicColumns(const double* const* Rows, const double* Weights, const double* HLen, double VLen, double* Out,
                  size_t Count);
void FinishAreaRow(double* Sums, double Area, uint8_t* Out, size_t Count);

// Out[k] = the mean of Rows[0 .. N - 1][k], truncated, for k below Count;
// N is 1 or more.
void MeanOfRows(const uint8_t* const* Rows, int32_t N, uint8_t* Out, size_t Count);

// A weighted sum divided by the sum of the weights; with no weight left the
// sum shifted right by 8 bits as an unsigned number.
inline uint8_t FinishSum(int32_t sum, int32_t weights) {
  if (weights == 0) return uint8_t(std::min<uint32_t>(uint32_t(sum) >> 8, 255u));
  return uint8_t(IEClampByte(sum / weights));
}

// The same with the reciprocal of a positive weight sum given: a
// multiplication, corrected to the exact quotient, in place of a division.
inline uint8_t FinishSum(int32_t sum, int32_t weights, double inverse) {
  if (weights <= 0) return FinishSum(sum, weights);
  if (sum <= 0) return 0;
  int32_t q = int32_t(sum * inverse);
  const int32_t r = sum - q * weights;
  if (r >= weights)
    ++q;
  else if (r < 0)
    --q;
  return uint8_t(q > 255 ? 255 : q);
}

// Out[k] = Sum[k] / Weight[k] clamped to 0 .. 255, Inverse[k] being
// 1.0 / Weight[k] and every Weight[k] positive: a multiplication corrected
// to the exact quotient.
void FinishRow(const int32_t* Sum, const int32_t* Weight, const double* Inverse, uint8_t* Out, size_t Count);
// Out[k] = FinishSum (Sum[k], Weight, Inverse): every sum by one weight
// (Inverse = 1.0 / Weight where Weight is positive).
void FinishRowUniform(const int32_t* Sum, int32_t Weight, double Inverse, uint8_t* Out, size_t Count);

// One output row of a kernel of 16.16 weights: Out[k] = the low byte of
// (32768 + the sum over i from -HalfWidth to HalfWidth of Weights[i] *
// Taps[i][k]) >> 16, the sum in 32 bits that wrap, for k below Count. Taps
// and Weights point at their middle element (i = 0). Symmetric kernels of
// non-negative weights (the Gaussian ones) take a vector path where the
// processor has one; any other goes through the plain loop.
void KernelRow16(const uint8_t* const* Taps, const int32_t* Weights, int32_t HalfWidth, uint8_t* Out, size_t Count);

// Kernel's half width as used: at most the 100 its weights reach.
inline int32_t KernelHalfWidth(const IEGaussKernelRec& Kernel) { return std::min<int32_t>(Kernel.HalfWidth, 100); }

// One row of Width pixels of Bpp bytes blurred by Kernel, the row's ends
// repeated; Padded is scratch space kept by the caller.
void BlurRow(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width, int32_t Bpp,
             std::vector<uint8_t>& Padded);

// Asks the system to back Bytes from P with huge pages where it can (the
// whole 2 MB pages inside the range): touching fresh memory then costs one
// fault per 2 MB rather than per 4 KB. Call before the memory is first
// written. Nothing happens elsewhere.
void AdviseHugePages(void* P, size_t Bytes);

// A large scratch buffer, left uninitialised, with huge pages advised.
class TLargeBuffer {
 public:
  explicit TLargeBuffer(size_t bytes);
  ~TLargeBuffer();
  TLargeBuffer(TLargeBuffer&& other) noexcept : fData(other.fData) { other.fData = nullptr; }
  TLargeBuffer(const TLargeBuffer&) = delete;
  TLargeBuffer& operator=(const TLargeBuffer&) = delete;
  uint8_t* Data() const { return fData; }

 private:
  uint8_t* fData = nullptr;
};

// Dest in the wanted pixel format, keeping its size.
inline void EnsureFormat(TIEBitmap* dest, TIEPixelFormat format) {
  if (dest->PixelFormat() != format) dest->Allocate(dest->Width(), dest->Height(), format);
}

// The rows of one resampling: source rows read as bytes, destination rows
// written in the destination's own pixel size, or as grey bytes into the
// three channels of an ie24RGB destination (GreyTo24).
struct TRowIO {
  TIEBitmap* Source;
  TIEBitmap* Dest;
  bool GreyTo24;
  void Read(int32_t y, uint8_t* row) const { ReadRow(Source, y, row); }
  void Write(int32_t y, const uint8_t* row) const {
    if (GreyTo24)
      WriteGreyAs24(Dest, y, row, Dest->Width());
    else
      WriteRow(Dest, y, row);
  }
};

// Runs Body with Source read-only and Dest write-only, then lets go of the
// rows both still hold.
template <typename TBody>
void WithRowAccess(TIEBitmap* source, TIEBitmap* dest, const TBody& body) {
  {
    TIEAccessScope sa(source, iedRead), da(dest, iedWrite);
    body();
  }
  source->ReleaseAllRows();
  dest->ReleaseAllRows();
}

}  // namespace pictorproc_resamplerows
