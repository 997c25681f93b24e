#pragma once
// The row work of PNG decoding, shared by the PNG readers: the chunk
// checksum, the image data of consecutive IDAT chunks inflated in one call,
// the row filters reversed (vector versions with their portable reference),
// the interlace pass geometry and the row copies into blue, green, red
// bitmaps. They work on plain memory (and a stream for the chunk reads) and
// hold no state.
#include <cstddef>
#include <cstdint>
#include <vector>

class TStream;

namespace pngrows {

// PNG chunk checksum (CRC-32, reflected polynomial EDB88320), running form:
// start from all ones, invert at the end.
uint32_t UpdateCRC(uint32_t crc, const uint8_t* data, size_t count);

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

// Row copies into a bitmap row: red, green, blue samples to blue, green, red
// (the alpha samples to their own row). With 16-bit samples (big-endian) the
// high bytes go to dst, the low bytes in the same order to low, and the high
// byte of alpha to alpha.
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

// Bytes of N pixels of a PNG row for a colour type and bit depth; 0 for an
// unknown colour type.
int64_t BytesForPixels(int64_t pixels, uint8_t colorType, uint8_t bitDepth);

// Byte distance of the filters for a colour type and bit depth (at least 1).
size_t FilterDistance(uint8_t colorType, uint8_t bitDepth);

// Adam7 pass geometry.
struct Adam7Pass {
  int rowStart, colStart, rowStep, colStep;
};
extern const Adam7Pass kAdam7[7];

// One pass of an image's rows: the image rows and columns it covers and the
// bytes of each of its rows without the filter byte (0 for a pass without
// columns, which holds no data).
struct PassRows {
  uint32_t firstRow, rowStep, firstCol, colStep, cols;
  size_t len;
};
// The passes of an image: one, or Adam7's seven in order (empty ones too).
std::vector<PassRows> ImagePasses(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth,
                                  bool interlaced);

// Bytes of all filtered rows of an image (each row with its filter byte),
// over the seven passes when interlaced.
size_t FilteredImageBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth, bool interlaced);

// Whether Present bytes of a file can hold image data that inflates to
// FilteredBytes bytes of filtered rows: deflate makes at most about 1032
// bytes of one (a 258-byte match in two one-bit codes), so shorter data is a
// cut or damaged file whose picture would be allocated for nothing. Loose on
// purpose, as Present counts the chunks around the data too. The PNG readers
// refuse a picture this is false for before allocating it.
inline bool DataCanHold(uint64_t FilteredBytes, uint64_t Present) { return FilteredBytes / 1032 <= Present; }

// Reads the compressed image data that starts at the stream's position: the
// rest of an IDAT chunk of firstLength bytes with its checksum, then every
// IDAT chunk that follows directly, appended to data. It stops in front of
// the first other chunk, an IDAT chunk whose length runs past the stream's
// end, or fewer than 12 bytes left, with the stream at that point. False on a
// first chunk longer than the stream holds, a wrong checksum or a short read
// (the stream then stands anywhere).
bool ReadIdatRun(TStream* stream, uint32_t firstLength, std::vector<uint8_t>& data);

// Inflates a whole zlib stream in one call (libdeflate, about twice as fast
// as zlib's streaming inflate). True only when the stream is sound, fills out
// exactly and ends exactly at the end of the input.
bool InflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

}  // namespace pngrows
