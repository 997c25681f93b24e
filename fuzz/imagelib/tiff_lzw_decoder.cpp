// Decodes arbitrary bytes as a TIFF LZW strip, row by row within the strip's
// bounds and as a whole strip, which must agree on every row the row decoder
// gives; the same bytes, encoded by our encoder (the hook in pieces and the
// whole-strip coder alike), must decode back unchanged.
#include <algorithm>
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
  std::vector<uint8_t> rowsOut;
  for (int y = 0; y < 2000; ++y) {
    const auto* row =
        static_cast<const uint8_t*>(IETIFFLZWDecodeBounded(strip.data(), int32_t(strip.size()), rowSize, state));
    if (!row) break;
    rowsOut.insert(rowsOut.end(), row, row + rowSize);
  }
  IETIFFLZWDecode(nullptr, rowSize, state);
  // The whole-strip decoder into a block of exactly those rows plus one more:
  // every complete row the row decoder gave must come out the same.
  std::vector<uint8_t> whole(rowsOut.size() + size_t(rowSize));
  bool failed = false;
  const int32_t got = IETIFFLZWDecodeStrip(strip.data(), int64_t(strip.size()), whole.data(), int32_t(whole.size()),
                                           failed);
  if (got < 0 || size_t(got) > whole.size()) std::abort();
  const size_t same = std::min(rowsOut.size(), size_t(got) / size_t(rowSize) * size_t(rowSize));
  if (same > 0 && std::memcmp(whole.data(), rowsOut.data(), same) != 0) std::abort();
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

  std::vector<uint8_t> coded2(IETIFFLZWEncodeBound(strip.size()));
  coded2.resize(IETIFFLZWEncodeBuffer(strip.data(), strip.size(), coded2.data()));
  if (coded2 != bytes) std::abort();
  std::vector<uint8_t> back2(strip.size());
  if (IETIFFLZWDecodeStrip(coded2.data(), int64_t(coded2.size()), back2.data(), int32_t(back2.size()), failed) !=
          int32_t(strip.size()) ||
      failed || back2 != strip)
    std::abort();
  return 0;
}
