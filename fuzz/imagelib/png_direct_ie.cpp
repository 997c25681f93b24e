// Reads arbitrary bytes as a PNG through the image library's reader twice,
// once with its own image-data route and once through the PNG library's row
// reads, and traps when the two disagree (abort flag, size, pixels, alpha).
// Every chunk's checksum is set right first, so that changed bytes reach the
// image data instead of stopping at the checksum.
#include <cstring>
#include <vector>

#include <zlib.h>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/pngfilt.h"

namespace {

std::vector<uint8_t> WithChecksums(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> b(Data, Data + Size);
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    if (length > b.size() - at - 12) break;
    const uint32_t crc = uint32_t(crc32(0, &b[at + 4], uInt(4 + length)));
    for (int i = 0; i < 4; i++) b[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + size_t(length);
  }
  return b;
}

struct TResult {
  bool Aborting;
  int32_t Width, Height;
  std::vector<uint8_t> Pixels;
};

TResult ReadOnce(const std::vector<uint8_t>& Bytes, bool Direct) {
  TFuzzRead f(Bytes.data(), Bytes.size());
  f.Params.NativePixelFormat = false;
  IEPNGDirectImageData = Direct;
  IEReadPNGStream(&f.In, &f.Bitmap, f.Params, f.Progress, false);
  IEPNGDirectImageData = true;
  TResult r{f.Aborting, f.Bitmap.Width(), f.Bitmap.Height(), {}};
  for (int y = 0; y < f.Bitmap.Height(); y++) {
    const uint8_t* s = static_cast<const uint8_t*>(f.Bitmap.Scanline(y));
    r.Pixels.insert(r.Pixels.end(), s, s + f.Bitmap.RowLen());
    if (f.Bitmap.HasAlphaChannel()) {
      const uint8_t* a = static_cast<const uint8_t*>(f.Bitmap.AlphaChannel()->Scanline(y));
      r.Pixels.insert(r.Pixels.end(), a, a + f.Bitmap.Width());
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes = WithChecksums(data, size);
  {
    // Images the header makes very large are real allocations, not faults.
    TFuzzRead f(bytes.data(), bytes.size());
    IEReadPNGStream(&f.In, &f.Bitmap, f.Params, f.Progress, true);
    if (f.Aborting || int64_t(f.Params.Width) * f.Params.Height > 1 << 20) return 0;
  }
  const TResult own = ReadOnce(bytes, true), lib = ReadOnce(bytes, false);
  if (own.Aborting != lib.Aborting || own.Width != lib.Width || own.Height != lib.Height || own.Pixels != lib.Pixels)
    __builtin_trap();
  return 0;
}
