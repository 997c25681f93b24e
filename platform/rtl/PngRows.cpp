/*
 * Turns the stored rows of a PNG into bitmap rows, in steps that a reader calls one after another.
 * ReadIdatRun gathers the compressed bytes and checks each chunk with UpdateCRC, and InflateExact
 * expands them into a buffer whose size FilteredImageBytes gives. ImagePasses then tells how that
 * buffer splits into rows, UnfilterRow restores each row from the one above it, and the copy
 * functions reorder the samples. Rows must be unfiltered from top to bottom, as each needs its
 * finished predecessor. The one thing kept between calls is the checksum table, filled on first
 * use.
 */
#include "platform/rtl/PngRows.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/rtl/Classes.h"

namespace pngrows {

namespace {
uint32_t g_crcTable[256];
std::once_flag g_crcOnce;

// Each entry is the effect of eight single-bit steps on one byte value. For n = 128, seven shifts
// bring the bit down to 1 and the eighth step leaves exactly EDB88320.
void FillCRCTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    g_crcTable[n] = c;
  }
}
}  // namespace

// Both branches take and return the running form, so calls of different sizes can be chained:
// ReadIdatData sends the 4-byte chunk name through the table and a long data block through
// libdeflate.
uint32_t UpdateCRC(uint32_t crc, const uint8_t* data, size_t count) {
  // libdeflate's crc32 is the same checksum, taken and returned in its final
  // (inverted) form; large blocks go through it (carry-less multiplication
  // where the processor has it, well over twice zlib's speed here).
  if (count >= 64) return libdeflate_crc32(crc ^ 0xFFFFFFFFu, data, count) ^ 0xFFFFFFFFu;
  // Threads may get here together; call_once makes the others wait until the table is full.
  std::call_once(g_crcOnce, FillCRCTable);
  for (size_t i = 0; i < count; ++i) crc = g_crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The order of the tests settles ties: left, then above, then aboveLeft. With 10, 16 and 14, p is
// 12 and the distances are 2, 4 and 2, so left (10) wins over aboveLeft.
uint8_t PaethPredict(uint8_t left, uint8_t above, uint8_t aboveLeft) {
  int p = int(left) + int(above) - int(aboveLeft);
  int pa = std::abs(p - int(left));
  int pb = std::abs(p - int(above));
  int pc = std::abs(p - int(aboveLeft));
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return above;
  return aboveLeft;
}

namespace {

// Sub, Average and Paeth pixel by pixel for a fixed distance, so that the
// channels of one pixel are independent and the compiler can interleave them.
template <size_t D>
void UnfilterFixed(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len) {
  // The first-pixel loops below touch D bytes unconditionally, so an empty row has to leave here.
  if (len < D) return;
  switch (filterType) {
    case 1:
      for (size_t i = D; i + D <= len; i += D)
        for (size_t k = 0; k < D; ++k) row[i + k] = uint8_t(row[i + k] + row[i + k - D]);
      break;
    case 3:
      for (size_t k = 0; k < D; ++k) row[k] = uint8_t(row[k] + (prior[k] >> 1));
      // The sum is taken wider than a byte to keep its carry: 200 and 100 give 300, then 150,
      // where an 8-bit sum would give 22.
      for (size_t i = D; i + D <= len; i += D)
        for (size_t k = 0; k < D; ++k)
          row[i + k] = uint8_t(row[i + k] + ((unsigned(row[i + k - D]) + prior[i + k]) >> 1));
      break;
    case 4:
      for (size_t k = 0; k < D; ++k) row[k] = uint8_t(row[k] + prior[k]);
      for (size_t i = D; i + D <= len; i += D)
        for (size_t k = 0; k < D; ++k) {
          const int a = row[i + k - D], b = prior[i + k], c = prior[i + k - D];
          // PaethPredict's distances with p = a + b - c put in: p - a is b - c, p - b is a - c,
          // and p - c is a + b - 2c.
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          int pred = pb <= pc ? b : c;
          pred = (pa <= pb && pa <= pc) ? a : pred;
          row[i + k] = uint8_t(row[i + k] + pred);
        }
      break;
    default:
      break;
  }
}

}  // namespace

// Falling back is possible because a refusal leaves the row untouched; a partly restored row would
// get its predictions added twice. dist must not be 0, as both versions divide len by it.
void UnfilterRow(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist) {
  if (!UnfilterRowVector(filterType, row, prior, len, dist)) UnfilterRowPortable(filterType, row, prior, len, dist);
}

void RgbToBgr(const uint8_t* src, uint8_t* dst, size_t pixels) {
  // The vector part may write past the pixels it counts. For 11 pixels it returns 10 but has also
  // written byte 30, which this loop then overwrites with the last pixel's blue.
  for (size_t i = RgbToBgrVector(src, dst, pixels); i < pixels; ++i) {
    dst[3 * i] = src[3 * i + 2];
    dst[3 * i + 1] = src[3 * i + 1];
    dst[3 * i + 2] = src[3 * i];
  }
}

void RgbaToBgrAlpha(const uint8_t* src, uint8_t* dst, uint8_t* alpha, size_t pixels) {
  for (size_t i = RgbaToBgrAlphaVector(src, dst, alpha, pixels); i < pixels; ++i) {
    dst[3 * i] = src[4 * i + 2];
    dst[3 * i + 1] = src[4 * i + 1];
    dst[3 * i + 2] = src[4 * i];
    alpha[i] = src[4 * i + 3];
  }
}

void Rgb16ToBgr(const uint8_t* src, uint8_t* dst, uint8_t* low, size_t pixels) {
  for (size_t i = Rgb16ToBgrVector(src, dst, low, pixels); i < pixels; ++i)
    for (size_t k = 0; k < 3; ++k) {
      // Stepping back by two reverses the samples: k = 0 reads byte 4 (blue), k = 2 reads byte 0
      // (red). The odd bytes next to them are the low halves.
      dst[3 * i + k] = src[6 * i + 4 - 2 * k];
      low[3 * i + k] = src[6 * i + 5 - 2 * k];
    }
}

void Rgba16ToBgrAlpha(const uint8_t* src, uint8_t* dst, uint8_t* low, uint8_t* alpha, size_t pixels) {
  for (size_t i = Rgba16ToBgrAlphaVector(src, dst, low, alpha, pixels); i < pixels; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      dst[3 * i + k] = src[8 * i + 4 - 2 * k];
      low[3 * i + k] = src[8 * i + 5 - 2 * k];
    }
    // Byte 6 is alpha's high half; its low half, byte 7, is dropped.
    alpha[i] = src[8 * i + 6];
  }
}

void UnfilterRowPortable(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist) {
  if (filterType == 2) {
    for (size_t i = 0; i < len; ++i) row[i] = uint8_t(row[i] + prior[i]);
    return;
  }
  // This test also guards the last switch, whose default branch treats whatever reaches it as
  // Paeth.
  if (filterType != 1 && filterType != 3 && filterType != 4) return;
  // Whole pixels of the common distances take the fixed-distance loops.
  if (len % dist == 0) {
    switch (dist) {
      case 3: UnfilterFixed<3>(filterType, row, prior, len); return;
      case 4: UnfilterFixed<4>(filterType, row, prior, len); return;
      case 6: UnfilterFixed<6>(filterType, row, prior, len); return;
      case 8: UnfilterFixed<8>(filterType, row, prior, len); return;
      default: break;
    }
  }
  // A row shorter than one pixel has only head bytes; the clamp keeps the first loops inside it.
  size_t head = dist < len ? dist : len;
  switch (filterType) {
    case 1:
      for (size_t i = dist; i < len; ++i) row[i] = uint8_t(row[i] + row[i - dist]);
      break;
    case 3:
      for (size_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + (prior[i] >> 1));
      for (size_t i = dist; i < len; ++i) row[i] = uint8_t(row[i] + ((unsigned(row[i - dist]) + prior[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + prior[i]);  // Paeth(0, b, 0) = b
      for (size_t i = dist; i < len; ++i) {
        const int a = row[i - dist], b = prior[i], c = prior[i - dist];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        int pred = pb <= pc ? b : c;
        pred = (pa <= pb && pa <= pc) ? a : pred;
        row[i] = uint8_t(row[i] + pred);
      }
      break;
  }
}

// Only types 0 and 3 pack several pixels into a byte, hence the rounding up: 10 pixels of 1 bit
// take 17 / 8 = 2 bytes. The other types have 8 or 16 bits a sample in PNG, so their division is
// exact.
int64_t BytesForPixels(int64_t pixels, uint8_t colorType, uint8_t bitDepth) {
  int64_t b = pixels * bitDepth;
  switch (colorType) {
    case 0:
    case 3: return (b + 7) / 8;
    case 2: return b * 3 / 8;
    case 4: return b * 2 / 8;
    case 6: return b * 4 / 8;
    default: return 0;
  }
}

size_t FilterDistance(uint8_t colorType, uint8_t bitDepth) {
  size_t d = 1;
  switch (colorType) {
    case 0: d = bitDepth == 16 ? 2 : 1; break;
    case 3: d = 1; break;
    case 2: d = size_t(bitDepth) * 3 / 8; break;
    case 4: d = bitDepth / 4; break;
    case 6: d = bitDepth / 2; break;
    default: d = 1; break;
  }
  // Odd combinations such as type 4 with depth 2 come out as 0, which would break the division by
  // dist in the unfilter functions.
  return d == 0 ? 1 : d;
}

const Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                             {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

std::vector<PassRows> ImagePasses(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth,
                                  bool interlaced) {
  if (!interlaced) return {{0, 1, 0, 1, width, size_t(BytesForPixels(width, colorType, bitDepth))}};
  (void)height;
  std::vector<PassRows> passes;
  for (const Adam7Pass& p : kAdam7) {
    // Rounds up, so a started step counts: width 5 in the second pass (start 4, step 8) gives 8 /
    // 8 = 1 column, width 4 gives none.
    const uint32_t cols = width > uint32_t(p.colStart) ? (width + p.colStep - p.colStart - 1) / p.colStep : 0;
    passes.push_back({uint32_t(p.rowStart), uint32_t(p.rowStep), uint32_t(p.colStart), uint32_t(p.colStep), cols,
                      size_t(BytesForPixels(cols, colorType, bitDepth))});
  }
  return passes;
}

// A pass without columns or without rows adds nothing, not even filter bytes. An interlaced 1 x 1
// image of type 2 and depth 8 has data in the first pass only: 1 row of 3 + 1 bytes, 4 in all.
size_t FilteredImageBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth, bool interlaced) {
  size_t total = 0;
  for (const PassRows& p : ImagePasses(width, height, colorType, bitDepth, interlaced))
    if (p.len > 0 && height > p.firstRow) total += size_t((height - p.firstRow + p.rowStep - 1) / p.rowStep) * (p.len + 1);
  return total;
}

namespace {

// Exactly count bytes from the stream; false when it holds fewer.
bool ReadAll(TStream* stream, void* buffer, int64_t count) { return stream->Read(buffer, count) == count; }

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One chunk's data appended to data, and its checksum checked.
bool ReadIdatData(TStream* stream, uint32_t length, std::vector<uint8_t>& data) {
  // Kept as an offset because resize may move the storage.
  const size_t at = data.size();
  data.resize(at + length);
  uint8_t stored[4];
  if (!ReadAll(stream, data.data() + at, length) || !ReadAll(stream, stored, 4)) return false;
  uint32_t crc = UpdateCRC(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("IDAT"), 4);
  crc = UpdateCRC(crc, data.data() + at, length);
  return GetBE32(stored) == (crc ^ 0xFFFFFFFFu);
}

}  // namespace

bool ReadIdatRun(TStream* stream, uint32_t firstLength, std::vector<uint8_t>& data) {
  // Room for what is left of the stream (the image data is most of it),
  // within the largest image taken this way.
  const int64_t left = stream->Size() - stream->Position();
  // A length from the file is taken only when the stream holds it.
  if (int64_t(firstLength) + 4 > left) return false;
  // The cap limits only the room reserved ahead; longer data still grows past it.
  data.reserve(data.size() + size_t(std::min<int64_t>(left, int64_t(512) << 20)));
  if (!ReadIdatData(stream, firstLength, data)) return false;
  for (;;) {
    const int64_t at = stream->Position(), left = stream->Size() - at;
    // 12 bytes is the smallest chunk: length, type and checksum of 4 bytes each, with no data.
    if (left < 12) return true;
    uint8_t head[8];
    if (!ReadAll(stream, head, 8)) return false;
    const uint32_t length = GetBE32(head);
    if (std::memcmp(head + 4, "IDAT", 4) != 0 || length > 0x7FFFFFFFu || int64_t(length) + 12 > left) {
      // Steps back over the 8 header bytes so that the caller can read this chunk from its start.
      stream->SetPosition(at);
      return true;
    }
    if (!ReadIdatData(stream, length, data)) return false;
  }
}

bool InflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) return false;
  size_t used = 0, produced = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(d, in, inSize, out, outSize, &used, &produced);
  libdeflate_free_decompressor(d);
  // Since produced is asked for, libdeflate also reports success for output shorter than outSize,
  // so the sizes are compared here. The last test rejects bytes left over after the zlib stream.
  return rc == LIBDEFLATE_SUCCESS && produced == outSize && used == inSize;
}

}  // namespace pngrows
