#pragma once
// The LZW coder of the VxGIF picture class: GIF variable-length codes,
// least significant bit first, over device-independent pixel rows (bottom-up,
// each row padded to a multiple of 4 bytes, 1, 4 or 8 bits per pixel).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TMemoryStream;

namespace giflzw {

// Progress report: stage 0 starting, 1 running, 2 ending; percentage; message.
using ProgressFn = std::function<void(int stage, int percent, const char* message)>;

struct RasterTarget {
  uint8_t* pixels = nullptr;  // first byte of the bottom DIB row
  int width = 0;
  int height = 0;
  int bitCount = 8;           // 1, 4 or 8; 32 with colors
  size_t stride = 0;          // bytes per DIB row
  // For 32 bits: the pixel of each of the 256 indices.
  const uint32_t* colors = nullptr;
};

// Decodes raster data (minimum code size byte followed by data sub-blocks) into
// the zeroed target rows; a 32-bit target need not be cleared, as each of
// its pixels is written, those the data does not reach with the pixel of
// index 0. indexBits is the colour index width of the frame.
// Returns the corruption flag. Failures: EInvalidGraphicOperation (invalid data,
// bad code size when not tolerating corruption) and EReadError "Stream read
// error" when the codes run out before the end code. decodedPixels, when
// given, receives the pixels placed, in the order of the data.
bool DecodeGIFRaster(const uint8_t* raster, size_t rasterSize, const RasterTarget& target, int indexBits,
                     bool interlaced, bool tolerateCorrupt, const ProgressFn& progress,
                     int64_t* decodedPixels = nullptr);

// Encodes the source rows into raster data: the minimum code size byte, the
// data sub-blocks and the block terminator, appended to out.
void EncodeGIFRaster(std::vector<uint8_t>& out, const uint8_t* pixels, int width, int height, int bitCount,
                     size_t stride, bool interlaced, const ProgressFn& progress);
// The same written at the stream's position (the stream keeps no spare
// capacity afterwards).
void EncodeGIFRaster(TMemoryStream& out, const uint8_t* pixels, int width, int height, int bitCount, size_t stride,
                     bool interlaced, const ProgressFn& progress);

// Next GIF row in interlace order after row y (height rows); returns a value at
// or above height when every row has been visited.
int InterlaceNextRow(int y, int height, int& pass);

}  // namespace giflzw
