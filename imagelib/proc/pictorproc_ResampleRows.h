#pragma once
// Row reading and writing shared by the resamplers: every source row is
// copied out of the bitmap at once (file-backed bitmaps lend one row at a
// time), 1-bit rows are widened to one byte per pixel (0 or 255).
#include <cstdint>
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

// One row of Width pixels of Bpp bytes blurred by Kernel, the row's ends
// repeated; Padded and Acc are scratch space kept by the caller.
void BlurRow(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width, int32_t Bpp,
             std::vector<uint8_t>& Padded, std::vector<int32_t>& Acc);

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
