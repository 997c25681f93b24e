// Decodes arbitrary bytes as fax rows of every kind (Group 4 also against a
// reference kept as changing elements); the same bytes taken as
// a bilevel picture must come back unchanged through each encoder.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/filters/tifccitt.h"

namespace fax_decoder_cpp {

// Rows decoded with 1 = white; the source has 1 = black.
bool RoundTrip(int scheme, int32_t width, int32_t height, int32_t fillOrder, const std::vector<uint8_t>& rows) {
  // Whole bytes per row: a width of 10 takes 2, and the 6 spare bits are never compared.
  const size_t stride = size_t((width + 7) / 8);
  TMemoryStream s;
  bool aborting = false;
  std::vector<uint8_t> ref;
  // Handed to each call after MH along with ref, so a row can start where the last one stopped.
  // The MH encoder takes neither.
  int32_t pb = 0;
  uint8_t byte = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* r = rows.data() + stride * size_t(y);
    if (scheme == 0) IECCITTEncodeRowMH(r, width, &s, fillOrder, aborting);
    if (scheme == 1) IECCITTEncodeRowG3(r, width, &s, fillOrder, aborting, pb, byte);
    if (scheme == 2) IECCITTEncodeRowG3_2D(r, width, &s, fillOrder, aborting, ref, pb, byte);
    if (scheme == 3) IECCITTEncodeRowG4(r, width, &s, fillOrder, aborting, ref, pb, byte);
  }
  // A null row of width 0 ends the stream once the last row is in; MH carries nothing between rows
  // and needs no such call.
  if (scheme == 1) IECCITTEncodeRowG3(nullptr, 0, &s, fillOrder, aborting, pb, byte);
  if (scheme == 2) IECCITTEncodeRowG3_2D(nullptr, 0, &s, fillOrder, aborting, ref, pb, byte);
  if (scheme == 3) IECCITTEncodeRowG4(nullptr, 0, &s, fillOrder, aborting, ref, pb, byte);
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  const std::vector<uint8_t> data(m, m + s.Size());
  const int32_t len = int32_t(data.size());
  // With 1 = white, 0xFF makes the reference above the first row all white. Nothing here copies
  // row into dref, so the 2D decoder must keep it current.
  std::vector<uint8_t> row(stride), dref(stride, 0xFF);
  std::vector<int32_t> changes, scratch;
  int32_t p = 0;
  for (int32_t y = 0; y < height; ++y) {
    // MH returns an advance to add; the others return the new position itself. The clamp keeps the
    // pointer inside the data: p = 12 with len = 10 gives offset 10 and length 0.
    if (scheme == 0) p += IECCITTDecodeRowMH(row.data(), data.data() + std::min(p, len), len - std::min(p, len),
                                             fillOrder, width);
    if (scheme == 1) p = IECCITTDecodeRow1D(row.data(), data.data(), len, fillOrder, p, width);
    if (scheme == 2) p = IECCITTDecodeRow2D(row.data(), data.data(), len, true, fillOrder, p, dref.data(), width);
    if (scheme == 3) p = IECCITTDecodeRow2DChanges(row.data(), data.data(), len, fillOrder, p, changes, scratch, width);
    for (int32_t x = 0; x < width; ++x) {
      const int src = (rows[stride * size_t(y) + size_t(x / 8)] >> (7 - x % 8)) & 1;
      const int got = (row[size_t(x / 8)] >> (7 - x % 8)) & 1;
      // The polarities are opposite, so equal bits mean a changed pixel.
      if (src == got) return false;
    }
  }
  return true;
}

}  // namespace fax_decoder_cpp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built for its constructor, which starts the library; the decoders read the raw bytes instead.
  TFuzzRead f(data, size);
  if (size < 3) return 0;
  const int scheme = data[0] & 3;
  const int32_t fillOrder = (data[0] & 4) ? 2 : 1;
  // The low 12 bits plus one, so 1 to 4096: bytes FF 0F give 4096.
  const int32_t width = 1 + ((data[1] | (data[2] << 8)) & 4095);
  const size_t stride = size_t((width + 7) / 8);
  const std::vector<uint8_t> body(data + 3, data + size);
  const int32_t len = int32_t(body.size());
  std::vector<uint8_t> row(stride), ref(stride, 0xFF);
  int32_t p = 0;
  // Runs all 64 rows even when the data ends early, so decoding at the end of input is exercised
  // too.
  for (int y = 0; y < 64; ++y) {
    if (scheme == 0) {
      const int32_t at = std::min(p, len);
      p += IECCITTDecodeRowMH(row.data(), body.data() + at, len - at, fillOrder, width);
    }
    if (scheme == 1) p = IECCITTDecodeRow1D(row.data(), body.data(), len, fillOrder, p, width);
    if (scheme >= 2) p = IECCITTDecodeRow2D(row.data(), body.data(), len, scheme == 2, fillOrder, p, ref.data(), width);
  }
  // Group 4 rows again with the reference kept as its changing elements.
  if (scheme == 3) {
    std::vector<int32_t> changes, scratch;
    p = 0;
    for (int y = 0; y < 64; ++y)
      p = IECCITTDecodeRow2DChanges(row.data(), body.data(), len, fillOrder, p, changes, scratch, width);
  }
  // Only whole rows count: 7 bytes at stride 2 make 3 rows, and a body shorter than one row skips
  // the round trip.
  const int32_t height = int32_t(body.size() / stride);
  if (height > 0 && !fax_decoder_cpp::RoundTrip(scheme, width, std::min(height, 64), fillOrder, body)) std::abort();
  return 0;
}
