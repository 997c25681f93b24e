#include "pictures/PngCore.h"

#include <libdeflate.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace pngcore {

namespace {
uint32_t g_crcTable[256];
std::once_flag g_crcOnce;

void FillCRCTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    g_crcTable[n] = c;
  }
}
}  // namespace

void BuildCRCTable() { std::call_once(g_crcOnce, FillCRCTable); }

uint32_t UpdateCRC(uint32_t crc, const uint8_t* data, size_t count) {
  // libdeflate's crc32 is the same checksum, taken and returned in its final
  // (inverted) form; large blocks go through it (carry-less multiplication
  // where the processor has it, well over twice zlib's speed here).
  if (count >= 64) return libdeflate_crc32(crc ^ 0xFFFFFFFFu, data, count) ^ 0xFFFFFFFFu;
  BuildCRCTable();
  for (size_t i = 0; i < count; ++i) crc = g_crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t ChunkCRC(const char name[4], const uint8_t* data, size_t count) {
  uint32_t crc = UpdateCRC(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name), 4);
  return UpdateCRC(crc, data, count) ^ 0xFFFFFFFFu;
}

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
  if (len < D) return;
  switch (filterType) {
    case 1:
      for (size_t i = D; i + D <= len; i += D)
        for (size_t k = 0; k < D; ++k) row[i + k] = uint8_t(row[i + k] + row[i + k - D]);
      break;
    case 3:
      for (size_t k = 0; k < D; ++k) row[k] = uint8_t(row[k] + (prior[k] >> 1));
      for (size_t i = D; i + D <= len; i += D)
        for (size_t k = 0; k < D; ++k)
          row[i + k] = uint8_t(row[i + k] + ((unsigned(row[i + k - D]) + prior[i + k]) >> 1));
      break;
    case 4:
      for (size_t k = 0; k < D; ++k) row[k] = uint8_t(row[k] + prior[k]);
      for (size_t i = D; i + D <= len; i += D)
        for (size_t k = 0; k < D; ++k) {
          const int a = row[i + k - D], b = prior[i + k], c = prior[i + k - D];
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

void UnfilterRow(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist) {
  if (!UnfilterRowVector(filterType, row, prior, len, dist)) UnfilterRowPortable(filterType, row, prior, len, dist);
}

void RgbToBgr(const uint8_t* src, uint8_t* dst, size_t pixels) {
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
    alpha[i] = src[8 * i + 6];
  }
}

void UnfilterRowPortable(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist) {
  if (filterType == 2) {
    for (size_t i = 0; i < len; ++i) row[i] = uint8_t(row[i] + prior[i]);
    return;
  }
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

void FilterRow(uint8_t filterType, const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t len,
               size_t dist) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t left = i >= dist ? raw[i - dist] : 0;
    uint8_t above = prior[i];
    uint8_t aboveLeft = i >= dist ? prior[i - dist] : 0;
    uint8_t pred = 0;
    switch (filterType) {
      case 1: pred = left; break;
      case 2: pred = above; break;
      case 3: pred = uint8_t((unsigned(left) + above) >> 1); break;
      case 4: pred = PaethPredict(left, above, aboveLeft); break;
      default: pred = 0; break;
    }
    out[i] = uint8_t(raw[i] - pred);
  }
}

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
  return d == 0 ? 1 : d;
}

bool ValidColorDepth(uint8_t colorType, uint8_t bitDepth) {
  switch (colorType) {
    case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6: return bitDepth == 8 || bitDepth == 16;
    default: return false;
  }
}

namespace {
double GammaPower(double base, double exponent) {
  if (exponent == 0) return 1;
  if (base == 0) return 0;
  return std::pow(base, exponent);
}
}  // namespace

void BuildGammaTables(uint32_t value, uint8_t gamma[256], uint8_t inverse[256]) {
  if (value == 0) return;
  double exponent = 1.0 / (double(value) / 100000.0 * 2.2);
  for (int i = 0; i < 256; ++i) {
    double v = std::nearbyint(GammaPower(i / 255.0, exponent) * 255.0);
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    gamma[i] = uint8_t(v);
    inverse[gamma[i]] = uint8_t(i);
  }
}

void IdentityGammaTables(uint8_t gamma[256], uint8_t inverse[256]) {
  for (int i = 0; i < 256; ++i) gamma[i] = inverse[i] = uint8_t(i);
}

const Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                             {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

size_t FilteredImageBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth, bool interlaced) {
  if (!interlaced) return size_t(height) * (size_t(BytesForPixels(width, colorType, bitDepth)) + 1);
  size_t total = 0;
  for (const Adam7Pass& p : kAdam7) {
    if (width <= uint32_t(p.colStart) || height <= uint32_t(p.rowStart)) continue;
    const uint32_t cols = (width + p.colStep - p.colStart - 1) / p.colStep;
    const size_t len = size_t(BytesForPixels(cols, colorType, bitDepth));
    if (len > 0) total += size_t((height - p.rowStart + p.rowStep - 1) / p.rowStep) * (len + 1);
  }
  return total;
}

}  // namespace pngcore
