// The preset pictures: the list as the start-up builds it, and each picture a
// sound PNG file of the documented size, colour type and chunk list. A
// contact sheet with each inner rectangle outlined goes to the build folder.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/core/iepresetim.h"
#include "tests/support/TestImage.h"
#include "tests/support/PeerTool.h"

namespace presets_test_cpp {

// What one preset must look like. colorType is the PNG header's code: 2 for RGB, 3 for a palette
// and 6 for RGB with alpha. Right and bottom lie just outside the inner rectangle.
struct Expected {
  int width, height, colorType;
  std::vector<std::string> chunks;
  int left, top, right, bottom;
};

// Matched to IEPresetImages by index, so a change in that list's order must be made here too.
// Repeated chunks are listed one by one, as with the two IDAT entries of the first picture.
const Expected kExpected[] = {
    {162, 159, 6, {"IHDR", "bKGD", "pHYs", "IDAT", "IDAT", "IEND"}, 18, 29, 140, 119},
    {112, 100, 2, {"IHDR", "bKGD", "pHYs", "IDAT", "IEND"}, 13, 1, 95, 98},
    {163, 108, 3, {"IHDR", "PLTE", "tRNS", "bKGD", "pHYs", "IDAT", "IEND"}, 30, 14, 147, 92},
    {150, 150, 3, {"IHDR", "PLTE", "bKGD", "pHYs", "IDAT", "IEND"}, 17, 17, 131, 131},
};

// PNG numbers have their high byte first. The casts come before the shifts because a first byte of
// 0x80 or more would not fit a signed int once moved up 24 bits.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The chunk types of a PNG file in order; stops at a chunk that overruns.
std::vector<std::string> Chunks(const uint8_t* data, size_t size, size_t& end) {
  std::vector<std::string> types;
  // Skips the 8-byte PNG signature.
  size_t at = 8;
  while (at + 12 <= size) {
    const uint32_t len = Be32(data + at);
    // Each chunk has 12 bytes around its data: length, type and checksum. The loop condition
    // ensures that the subtraction can't go below zero, and comparing this way round avoids a sum
    // that a huge length could overflow.
    if (len > size - at - 12) break;
    types.emplace_back(reinterpret_cast<const char*>(data + at + 4), 4);
    at += 12 + len;
  }
  // This equals size when the chunks fill the file exactly; an overrunning chunk or a few stray
  // bytes leave it smaller.
  end = at;
  return types;
}

vtest::RgbaImage Decode(const TIEPresetImage& p) {
  // libpng's simplified reader needs the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  vtest::RgbaImage out;
  if (!png_image_begin_read_from_memory(&image, p.Data, size_t(p.Size))) {
    ADD_FAILURE() << image.message;
    return out;
  }
  // Asking for RGBA makes libpng expand palette and RGB pictures, so all of them come out with
  // four bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  out = vtest::RgbaImage(int(image.width), int(image.height));
  if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
    return vtest::RgbaImage();
  }
  return out;
}

TEST(PresetImages, ListHoldsFourPngPicturesWithTheirRectangles) {
  // An assertion, because the loop below indexes four entries.
  ASSERT_EQ(IEPresetImages.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const TIEPresetImage& p = *IEPresetImages[i];
    const Expected& e = kExpected[i];
    EXPECT_EQ(p.Kind, iefPNG) << i;
    EXPECT_EQ(p.Left, e.left) << i;
    EXPECT_EQ(p.Top, e.top) << i;
    EXPECT_EQ(p.Right, e.right) << i;
    EXPECT_EQ(p.Bottom, e.bottom) << i;
    ASSERT_GT(p.Size, 8) << i;
    size_t end = 0;
    EXPECT_EQ(Chunks(p.Data, size_t(p.Size), end), e.chunks) << i;
    EXPECT_EQ(end, size_t(p.Size)) << i << ": the file ends with IEND";
    // The first chunk's data starts at byte 16, after the signature, a length and a type. Width
    // and height take four bytes each, followed by the single bytes read below.
    EXPECT_EQ(Be32(p.Data + 16), uint32_t(e.width)) << i;
    EXPECT_EQ(Be32(p.Data + 20), uint32_t(e.height)) << i;
    EXPECT_EQ(p.Data[24], 8) << i;               // bit depth
    EXPECT_EQ(p.Data[25], e.colorType) << i;
    EXPECT_EQ(p.Data[28], 0) << i;               // not interlaced
    const vtest::RgbaImage img = Decode(p);
    EXPECT_EQ(img.Width, e.width) << i;
    EXPECT_EQ(img.Height, e.height) << i;
  }
  // Freed at the end and built again at the next start.
  IEFreePresetImages();
  EXPECT_TRUE(IEPresetImages.empty());
  // The list is global, so it must also be rebuilt for tests that run later in the same process.
  IECreatePresetImages();
  EXPECT_EQ(IEPresetImages.size(), 4u);
}

TEST(PresetImages, PngcheckFindsNoFaultAndContactSheet) {
  VELMORA_REQUIRE_PROGRAMS("pngcheck");
  const std::string dir = std::string(VELMORA_BUILD_DIR) + "/";
  std::vector<vtest::RgbaImage> pictures;
  // Starts with the left margin; each picture then adds twice its width and a gap of 8. With the
  // expected sizes the sheet is 1214 wide and, from the tallest picture, 2 * 159 + 16 = 334 high.
  int sheetWidth = 8, sheetHeight = 0;
  for (size_t i = 0; i < IEPresetImages.size(); ++i) {
    const TIEPresetImage& p = *IEPresetImages[i];
    const std::string file = dir + "preset_" + std::to_string(i) + ".png";
    // The temporary stream closes at the end of this statement, so the file is complete when
    // pngcheck opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(p.Data), p.Size);
    EXPECT_EQ(std::system(("pngcheck -q " + file + " > /dev/null").c_str()), 0) << file;
    pictures.push_back(Decode(p));
    sheetWidth += pictures.back().Width * 2 + 8;
    sheetHeight = std::max(sheetHeight, pictures.back().Height * 2 + 16);
  }
  // Twice the size over a pale green ground, the inner rectangle in red.
  vtest::RgbaImage sheet(sheetWidth, sheetHeight);
  for (int k = 0; k < sheet.Width * sheet.Height; ++k) {
    uint8_t* q = &sheet.Pixels[size_t(k) * 4];
    q[0] = 200, q[1] = 230, q[2] = 200, q[3] = 255;
  }
  int x0 = 8;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const vtest::RgbaImage& img = pictures[i];
    const TIEPresetImage& p = *IEPresetImages[i];
    for (int y = 0; y < img.Height * 2; ++y)
      for (int x = 0; x < img.Width * 2; ++x) {
        const uint8_t* s = img.Pixel(x / 2, y / 2);
        uint8_t* q = sheet.Pixel(x0 + x, 8 + y);
        // Blends by the picture's alpha: 0 keeps the green ground, and 255 replaces it.
        for (int c = 0; c < 3; ++c) q[c] = uint8_t((s[c] * s[3] + q[c] * (255 - s[3])) / 255);
        const bool edge = (x / 2 >= p.Left && x / 2 < p.Right && (y / 2 == p.Top || y / 2 == p.Bottom - 1)) ||
                          (y / 2 >= p.Top && y / 2 < p.Bottom && (x / 2 == p.Left || x / 2 == p.Right - 1));
        // Colours two of the four sheet pixels that make up each picture pixel, in a chequered
        // pattern, so the picture still shows through the outline.
        if (edge && (x % 2 == 0) == (y % 2 == 0)) q[0] = 255, q[1] = 0, q[2] = 0;
      }
    x0 += img.Width * 2 + 8;
  }
  vtest::WritePng(dir + "presets_contact_sheet.png", sheet);
}

}  // namespace presets_test_cpp
