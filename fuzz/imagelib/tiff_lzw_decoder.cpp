// Decodes arbitrary bytes as a TIFF LZW strip, row by row within the strip's
// bounds; the same bytes, encoded by our encoder, must decode back unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/tiflzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  if (size < 2) return 0;
  const int32_t rowSize = 1 + ((data[0] | (data[1] << 8)) & 4095);
  const std::vector<uint8_t> strip(data + 2, data + size);
  void* state = nullptr;
  for (int y = 0; y < 2000; ++y) {
    const void* row = IETIFFLZWDecodeBounded(strip.data(), int32_t(strip.size()), rowSize, state);
    if (!row) break;
  }
  IETIFFLZWDecode(nullptr, rowSize, state);
  if (strip.empty()) return 0;

  TMemoryStream coded;
  void* enc = nullptr;
  for (size_t i = 0; i < strip.size(); i += size_t(rowSize))
    IETIFFLZWEncode(const_cast<uint8_t*>(strip.data() + i), int32_t(std::min(strip.size() - i, size_t(rowSize))),
                    &coded, enc);
  IETIFFLZWEncode(nullptr, 0, &coded, enc);
  const auto* c = static_cast<const uint8_t*>(coded.Memory());
  const std::vector<uint8_t> bytes(c, c + coded.Size());
  std::vector<uint8_t> back;
  const int32_t rows = int32_t((strip.size() + size_t(rowSize) - 1) / size_t(rowSize));
  for (int32_t y = 0; y < rows; ++y) {
    const auto* row = static_cast<const uint8_t*>(
        IETIFFLZWDecodeBounded(bytes.data(), int32_t(bytes.size()), rowSize, state));
    if (!row) std::abort();
    back.insert(back.end(), row, row + rowSize);
  }
  IETIFFLZWDecode(nullptr, rowSize, state);
  if (std::memcmp(back.data(), strip.data(), strip.size()) != 0) std::abort();
  return 0;
}
