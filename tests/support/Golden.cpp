// Golden pictures, compared whole or reduced to block means.
#include "tests/support/Golden.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace vtest {

// Shrinks a picture to block means, then either stores it as the golden or compares it with the
// stored one, with an empty string for success on both paths. Stored goldens are already reduced,
// so changing a test's Block means writing its golden again. The reduced picture, not the full
// one, is what gets compared and saved on a mismatch.
RgbaImage ReduceByMeans(const RgbaImage& image, int block) {
  if (block <= 1) return image;
  // Rounds up so edge pixels keep a block: width 10 with block 4 gives 3 columns, the last
  // averaging 2. Each block thus holds a pixel, and n is never 0.
  RgbaImage out((image.Width + block - 1) / block, (image.Height + block - 1) / block);
  for (int by = 0; by < out.Height; ++by)
    for (int bx = 0; bx < out.Width; ++bx) {
      int sum[4] = {0, 0, 0, 0}, n = 0;
      for (int y = by * block; y < std::min(image.Height, (by + 1) * block); ++y)
        for (int x = bx * block; x < std::min(image.Width, (bx + 1) * block); ++x, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += image.Pixel(x, y)[c];
      // Adding n / 2 rounds to nearest: a sum of 11 over 4 pixels gives 13 / 4 = 3, not 2.
      for (int c = 0; c < 4; ++c) out.Pixel(bx, by)[c] = uint8_t((sum[c] + n / 2) / n);
    }
  return out;
}

std::string CompareWithGolden(const RgbaImage& image, const std::string& relPath, const GoldenOptions& options) {
  const RgbaImage reduced = ReduceByMeans(image, options.Block);
  const std::string path = TestDataPath(relPath);
  const char* write = std::getenv("VELMORA_WRITE_GOLDENS");
  if (write && *write && std::string(write) != "0") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WritePng(path, reduced);
    return std::string();
  }
  RgbaImage golden;
  try {
    golden = ReadPng(path);
  } catch (const std::exception& e) {
    return std::string("no golden to compare with: ") + e.what();
  }
  const ImageDiff d = CompareImages(reduced, golden, options.Tolerance, false);
  if (d.SameSize && d.DifferentPixels == 0) return std::string();
  const std::string actual =
      std::string(VELMORA_BUILD_DIR) + "/" + std::filesystem::path(path).filename().string() + ".actual.png";
  WritePng(actual, reduced);
  std::string where;
  if (d.SameSize && options.CellWidth > 0 && options.CellHeight > 0) {
    // FirstX counts blocks, so it is scaled back to source pixels: block 4, FirstX 5 and CellWidth
    // 16 give x 20, cell 1.
    const int x = d.FirstX * std::max(options.Block, 1), y = d.FirstY * std::max(options.Block, 1);
    where = "; first in cell " + std::to_string(x / options.CellWidth) + "," + std::to_string(y / options.CellHeight);
  }
  return relPath + " (blocks of " + std::to_string(std::max(options.Block, 1)) + ", tolerance " +
         std::to_string(options.Tolerance) + "): " + d.Describe() + where + "; reduced picture in " + actual;
}

}  // namespace vtest
