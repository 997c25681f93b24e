/*
 * Computes PNG chunk checksums, filters rows for writing, checks colour type and bit depth pairs
 * and fills the gamma lookup tables. The functions keep no state between calls and work on the
 * caller's buffers; checksum updates and the Paeth predictor come from pngrows.
 */
#include "pictures/PngCore.h"

#include <cmath>

namespace pngcore {

uint32_t ChunkCRC(const char name[4], const uint8_t* data, size_t count) {
  uint32_t crc = pngrows::UpdateCRC(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name), 4);
  return pngrows::UpdateCRC(crc, data, count) ^ 0xFFFFFFFFu;
}

void FilterRow(uint8_t filterType, const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t len,
               size_t dist) {
  for (size_t i = 0; i < len; ++i) {
    // The first dist bytes have no pixel to their left, so those neighbours count as 0.
    uint8_t left = i >= dist ? raw[i - dist] : 0;
    uint8_t above = prior[i];
    uint8_t aboveLeft = i >= dist ? prior[i - dist] : 0;
    uint8_t pred = 0;
    switch (filterType) {
      case 1: pred = left; break;
      case 2: pred = above; break;
      case 3: pred = uint8_t((unsigned(left) + above) >> 1); break;
      case 4: pred = pngrows::PaethPredict(left, above, aboveLeft); break;
      default: pred = 0; break;
    }
    // The difference wraps modulo 256: raw 5 with prediction 10 gives 251, and adding 10 back
    // gives 5.
    out[i] = uint8_t(raw[i] - pred);
  }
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
    // Where several i share a result the highest stays. Entries that no i maps to keep their old
    // content: value 100000 gives gamma[1] = 21, so inverse[1] to inverse[20] are not written.
    inverse[gamma[i]] = uint8_t(i);
  }
}

void IdentityGammaTables(uint8_t gamma[256], uint8_t inverse[256]) {
  for (int i = 0; i < 256; ++i) gamma[i] = inverse[i] = uint8_t(i);
}

}  // namespace pngcore
