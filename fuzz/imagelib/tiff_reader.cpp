// Reads arbitrary bytes as a TIFF: the format tests, the page count, then a
// page (and sub-IFD) chosen by the last byte, with its parameters and mask.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/tifffilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  IEIsTIFFStream(&f.In);
  IEIsCameraRawTIFFStream(&f.In);
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  IEReadTIFFStream(&f.Bitmap, &f.In, pages, nullptr, f.Progress, false, mask, true, false, false);
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  f.Params.TIFFPageIndex = (last >> 1) & 3;
  f.Params.TIFFSubIFDIndex = (last & 8) ? 0 : -1;
  f.In.SetPosition(0);
  try {
    IEReadTIFFStream(&f.Bitmap, &f.In, pages, &f.Params, f.Progress, false, mask, true, (last & 16) != 0,
                     (last & 32) != 0);
  } catch (const Exception&) {
    // A Deflate strip that zlib rejects raises its error out of the reader.
  }
  delete mask;
  return 0;
}
