#pragma once
// Row-level routines of the PNG picture class: the chunk checksum, the row
// filters in both directions, the gamma tables and the row geometry. They work
// on plain memory and hold no state, so the decoder, the encoder and the
// tests share them.
#include <cstddef>
#include <cstdint>

namespace pngcore {

// PNG chunk checksum (CRC-32, reflected polynomial EDB88320).
void BuildCRCTable();
uint32_t UpdateCRC(uint32_t crc, const uint8_t* data, size_t count);
// Checksum of a whole chunk: name followed by data (initial all ones, final inversion).
uint32_t ChunkCRC(const char name[4], const uint8_t* data, size_t count);

uint8_t PaethPredict(uint8_t left, uint8_t above, uint8_t aboveLeft);

// Reverses the filter selected by filterType on row[0..len) in place, using
// prior[0..len) as the row above and dist as the byte distance to the left
// neighbour. A filter type outside 0..4 leaves the row unchanged. The vector
// version is taken where it applies, else the portable one.
void UnfilterRow(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist);
// The portable loops, for any distance.
void UnfilterRowPortable(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist);
// The vector version: Up at any distance; Sub, Average and Paeth for rows of
// whole pixels of 3, 4, 6 or 8 bytes. False, with the row untouched, where it
// does not apply or the processor lacks the instructions.
bool UnfilterRowVector(uint8_t filterType, uint8_t* row, const uint8_t* prior, size_t len, size_t dist);

// Row copies into the display bitmap without gamma: red, green, blue samples
// to blue, green, red (the alpha samples to their own row). With 16-bit
// samples (big-endian) the high bytes go to dst, the low bytes in the same
// order to low, and the high byte of alpha to alpha.
void RgbToBgr(const uint8_t* src, uint8_t* dst, size_t pixels);
void RgbaToBgrAlpha(const uint8_t* src, uint8_t* dst, uint8_t* alpha, size_t pixels);
void Rgb16ToBgr(const uint8_t* src, uint8_t* dst, uint8_t* low, size_t pixels);
void Rgba16ToBgrAlpha(const uint8_t* src, uint8_t* dst, uint8_t* low, uint8_t* alpha, size_t pixels);
// Their vector parts: the count of leading pixels done (0 on processors
// without the instructions); the functions above finish the rest.
size_t RgbToBgrVector(const uint8_t* src, uint8_t* dst, size_t pixels);
size_t RgbaToBgrAlphaVector(const uint8_t* src, uint8_t* dst, uint8_t* alpha, size_t pixels);
size_t Rgb16ToBgrVector(const uint8_t* src, uint8_t* dst, uint8_t* low, size_t pixels);
size_t Rgba16ToBgrAlphaVector(const uint8_t* src, uint8_t* dst, uint8_t* low, uint8_t* alpha, size_t pixels);

// Applies filter type 1..4 to raw[0..len) into out[0..len).
void FilterRow(uint8_t filterType, const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t len,
               size_t dist);

// Bytes of N pixels of a PNG row for a colour type and bit depth; 0 for an
// unknown colour type.
int64_t BytesForPixels(int64_t pixels, uint8_t colorType, uint8_t bitDepth);

// Byte distance of the filters for a colour type and bit depth (at least 1).
size_t FilterDistance(uint8_t colorType, uint8_t bitDepth);

// Whether a colour type and bit depth pair is one this class decodes.
bool ValidColorDepth(uint8_t colorType, uint8_t bitDepth);

// Gamma tables from a gAMA value (100000 x the file gamma). Value 0 leaves
// both tables unchanged.
void BuildGammaTables(uint32_t value, uint8_t gamma[256], uint8_t inverse[256]);
void IdentityGammaTables(uint8_t gamma[256], uint8_t inverse[256]);

// Adam7 pass geometry.
struct Adam7Pass {
  int rowStart, colStart, rowStep, colStep;
};
extern const Adam7Pass kAdam7[7];

// Bytes of all filtered rows of an image (each row with its filter byte),
// over the seven passes when interlaced.
size_t FilteredImageBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth, bool interlaced);

}  // namespace pngcore
