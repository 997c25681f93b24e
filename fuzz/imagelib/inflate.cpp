// Inflates arbitrary bytes through the one-shot routine (bounded) and the
// decompression stream: both give the same bytes or a zlib error. The bytes
// themselves must survive the compression stream and back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/iezlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  constexpr int64_t kLimit = 1 << 20;
  std::vector<uint8_t> oneShot;
  int32_t n = 0;
  bool oneShotFailed = false;
  try {
    IEInflateBuffer(data, int32_t(size), oneShot, 0, n, kLimit);
    if (size_t(n) != oneShot.size() || n > kLimit) std::abort();
  } catch (const EZDecompressionError&) {
    oneShotFailed = true;
    if (!oneShot.empty()) std::abort();
  }
  std::vector<uint8_t> streamed;
  try {
    TZDecompressionStream d(&f.In);
    uint8_t piece[777];
    int64_t got;
    while (int64_t(streamed.size()) < kLimit && (got = d.Read(piece, sizeof piece)) > 0)
      streamed.insert(streamed.end(), piece, piece + got);
  } catch (const EZDecompressionError&) {
  }
  if (!oneShotFailed) {
    const size_t k = std::min(oneShot.size(), streamed.size());
    // Nothing to compare when either side is empty (and memcmp wants real buffers).
    if (k > 0 && std::memcmp(oneShot.data(), streamed.data(), k) != 0) std::abort();
  }

  TMemoryStream packed;
  {
    TZCompressionStream z(&packed, size > 0 ? data[0] % 4 : 0);
    z.WriteBuffer(data, int64_t(size));
  }
  std::vector<uint8_t> back;
  IEInflateBuffer(packed.Memory(), int32_t(packed.Size()), back, 0, n);
  if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
