// Reads arbitrary bytes as a packed DIB (or, when the last byte says so, as a
// 40-byte header followed by a separate frame), into an image buffer and
// into a DIB bitmap. Broken blocks must raise their clear error.
#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/proc/pictorproc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  if (size < 12) return 0;
  // Keep the images the header claims small enough to allocate quickly.
  const int64_t w = int32_t(data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24);
  const int64_t h = int32_t(data[8] | data[9] << 8 | data[10] << 16 | uint32_t(data[11]) << 24);
  if (w * (h < 0 ? -h : h) > (int64_t(1) << 22)) return 0;
  auto* dib = const_cast<uint8_t*>(data);
  const bool frame = (data[size - 1] & 2) && size > 40;
  const void* bits = frame ? data + 40 : nullptr;
  const size_t bitsSize = frame ? size - 40 : 0;
  const size_t dibSize = frame ? 40 : size;
  try {
    IEDIBToIEBitmap(dib, dibSize, &f.Bitmap, bits, bitsSize, true);
  } catch (const EInvalidGraphic&) {
  }
  try {
    TIEDibbitmap d;
    IEDIBToDibbitmap(dib, dibSize, &d, bits, bitsSize, true);
  } catch (const EInvalidGraphic&) {
  }
  return 0;
}
