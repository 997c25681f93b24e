#pragma once
// Raw 8-bit RGBA images for tests: comparing decodes, reading and writing
// PNG files (screenshots, golden images) and reading netpbm output.
#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

// Top-down rows of R, G, B, A bytes.
struct RgbaImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;

  RgbaImage() = default;
  RgbaImage(int w, int h) : Width(w), Height(h), Pixels(static_cast<size_t>(w) * h * 4, 0) {}
  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* Pixel(int x, int y) { return &Pixels[(static_cast<size_t>(y) * Width + x) * 4]; }
  const uint8_t* Pixel(int x, int y) const { return &Pixels[(static_cast<size_t>(y) * Width + x) * 4]; }
};

struct ImageDiff {
  bool SameSize = false;
  int MaxChannelDiff = 0;  // largest difference of one channel
  int64_t DifferentPixels = 0;
  int FirstX = -1, FirstY = -1;  // first pixel beyond the tolerance
  // "40x30 vs 40x31" or "12 pixels differ by up to 3 (first at 4,5)".
  std::string Describe() const;
};

// Compares two images channel by channel. With ignoreHiddenColour, the colour
// of pixels that are fully transparent in both images is not compared
// (decoders differ in what they leave there).
ImageDiff CompareImages(const RgbaImage& a, const RgbaImage& b, int tolerance = 0, bool ignoreHiddenColour = true);

// PNG through libpng. ReadPng expands every PNG to 8-bit RGBA as stored
// (16-bit samples scaled to 8 bits, no gamma applied). Both throw
// std::runtime_error with the file name on failure.
RgbaImage ReadPng(const std::string& path);
void WritePng(const std::string& path, const RgbaImage& image);

// A contact sheet: the images in rows of Columns tiles of Tile x Tile
// pixels, each scaled (nearest pixel, aspect kept) to fill its tile and
// laid over a grey and white checkerboard, so that transparency shows.
RgbaImage ContactSheet(const std::vector<RgbaImage>& images, int tile = 128, int columns = 8);
// Tiles already tile x tile pixels laid in rows of `columns`, each in a
// (tile + 4)-pixel cell with a 2-pixel margin on a transparent black sheet.
RgbaImage TileSheet(const std::vector<const RgbaImage*>& tiles, int tile, int columns);

// Parses PNM (P1-P6) and PAM (P7) bytes into RGBA; samples are scaled from
// their maximum value to 0..255. Throws std::runtime_error on malformed input.
RgbaImage ParseNetpbm(const std::vector<uint8_t>& bytes);
// The same, but each sample keeps its top 8 bits (a maxval of 2^n - 1 is n
// bits: 12-bit samples are shifted right by 4, 1-bit ones become 0 or 128),
// as decoders of high-precision formats reduce them.
RgbaImage ParseNetpbmTopBits(const std::vector<uint8_t>& bytes);

// The file under the small fixtures folder (tests/data).
std::string TestDataPath(const std::string& relPath);

}  // namespace vtest
