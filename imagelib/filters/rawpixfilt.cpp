// The headerless raw pixel reader.
#include "imagelib/filters/rawpixfilt.h"

#include <algorithm>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace rawpixfilt_cpp {

// Fills a bitmap the caller has allocated from pixel data without a header. Size and pixel format
// come from the bitmap, the layout from the parameters. Colour data may come as whole planes,
// which are interleaved here, or as rows that go straight into the bitmap; red and blue are
// exchanged afterwards if the data is not blue first. A format for which BitsOf gives 0 leaves the
// bitmap unread, and a short read sets the abort flag.
int32_t BitsOf(TIEPixelFormat F) {
  switch (F) {
    case ie1g: return 1;
    case ie8p: case ie8g: return 8;
    case ie16g: return 16;
    case ie24RGB: return 24;
    case ie32f: case ieCMYK: return 32;
    case ieRGB48: return 48;
    default: return 0;
  }
}

void Report(TIEProgressRec& Progress, int32_t Percent) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Percent);
}

}  // namespace rawpixfilt_cpp

void IEReadRawPixelStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace rawpixfilt_cpp;
  bool& aborting = *Progress.Aborting;
  if (Params.RawPixelsRowAlign <= 0) {
    aborting = true;
    return;
  }
  const TIEPixelFormat f = Bitmap->PixelFormat();
  const int32_t w = Bitmap->Width(), h = Bitmap->Height(), bits = BitsOf(f);
  if (bits == 0 || w <= 0 || h <= 0) return;
  const bool colour = f == ie24RGB || f == ieCMYK || f == ieRGB48;
  if (colour && Params.RawPixelsPlanar > 1) return;
  Progress.Factor = 100.0 / h;
  Stream->Seek(Params.RawPixelsHeaderSize, soCurrent);
  if (colour && Params.RawPixelsPlanar == 1) {
    const int32_t channels = f == ieCMYK ? 4 : 3, sample = f == ieRGB48 ? 2 : 1;
    // Each plane row is padded on its own: 5 one-byte samples at an alignment of 32 bits take 8
    // bytes.
    const int32_t planeRow = IEBitmapRowLen(w, 8 * sample, Params.RawPixelsRowAlign);
    std::vector<uint8_t> buf(static_cast<size_t>(planeRow));
    Report(Progress, 0);
    for (int32_t k = 0; k < channels; k++) {
      for (int32_t y = 0; y < h; y++) {
        if (Stream->Read(buf.data(), planeRow) != planeRow) {
          aborting = true;
          return;
        }
        uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
        for (int32_t x = 0; x < w; x++)
          for (int32_t b = 0; b < sample; b++)
            row[(size_t(x) * channels + size_t(k)) * sample + size_t(b)] = buf[size_t(x) * sample + size_t(b)];
      }
      Report(Progress, (k + 1) * 100 / channels);
    }
  } else {
    const int32_t stored = IEBitmapRowLen(w, bits, Params.RawPixelsRowAlign);
    // Stored rows and bitmap rows can be padded differently. No more than the bitmap row holds is
    // read, and the rest of the stored row is skipped below.
    const int32_t n = std::min(stored, Bitmap->RowLen());
    for (int32_t y = 0; y < h; y++) {
      if (Stream->Read(Bitmap->Scanline(y), n) != n) {
        aborting = true;
        return;
      }
      if (stored > n) Stream->Seek(stored - n, soCurrent);
      Report(Progress, Trunc(y * Progress.Factor));
    }
  }
  // Done after both layouts, since the planar branch stores the planes in file order.
  if (!Params.RawPixelsBGR && (f == ie24RGB || f == ieRGB48))
    for (int32_t y = 0; y < h; y++) {
      if (f == ie24RGB) IESwapRB(Bitmap->Scanline(y), w);
      else IESwapRB48(Bitmap->Scanline(y), w);
    }
}
