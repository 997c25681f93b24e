// A contact sheet of one test chart through every resampling filter, kernel,
// blur, rotation, the wand outline, the soft shadow and rounded corners,
// written to the build folder to look at. A few tiles are compared with
// committed goldens pixel for pixel, the whole sheet with a reduced golden
// (VELMORA_WRITE_GOLDENS=1 rewrites them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Golden.h"
#include "tests/support/TestImage.h"

namespace contact_sheet_test {

constexpr int kTile = 72;

// Colour ramps crossed by a dark grid, a white disc and a one-pixel diagonal.
void Chart(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TIEColorTripleRec c{uint8_t(255 - x * 200 / w), uint8_t(y * 255 / h), uint8_t(x * 255 / w)};
      const int dx = x - w / 2, dy = y - h / 2;
      if (dx * dx + dy * dy < (h / 4) * (h / 4)) c = TIEColorTripleRec{250, 250, 250};
      if (x % 8 == 0 || y % 8 == 0) c = TIEColorTripleRec{40, 30, 30};
      if (x == y) c = TIEColorTripleRec{0, 0, 200};
      b.SetPixel24(x, y, c);
    }
}

// The bitmap over mid grey (through its alpha channel, if any) as a tile.
vtest::RgbaImage Tile(TIEBitmap& b) {
  vtest::RgbaImage img(kTile, kTile);
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = p[1] = p[2] = 128;
      p[3] = 255;
      if (x >= b.Width() || y >= b.Height()) continue;
      const int a = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
      int r, g, bl;
      if (b.PixelFormat() == ie24RGB) {
        const TIEColorTripleRec c = b.GetPixel24(x, y);
        r = c.rgbtRed, g = c.rgbtGreen, bl = c.rgbtBlue;
      } else {
        r = g = bl = b.GetPixel8(x, y);
      }
      p[0] = uint8_t((r * a + 128 * (255 - a) + 127) / 255);
      p[1] = uint8_t((g * a + 128 * (255 - a) + 127) / 255);
      p[2] = uint8_t((bl * a + 128 * (255 - a) + 127) / 255);
    }
  return img;
}

void Golden(const std::string& name, const vtest::RgbaImage& tile) {
  EXPECT_EQ(vtest::CompareWithGolden(tile, "imagelib/sheet_" + name + ".png", {}), "") << name;
}

TEST(ContactSheet, EveryOperationOnOneChart) {
  std::vector<std::pair<std::string, vtest::RgbaImage>> tiles;
  TIEBitmap chart;
  Chart(chart, 60, 48);
  tiles.emplace_back("chart", Tile(chart));
  // Filters up from a small corner of the chart (16 x 12 to 64 x 48).
  const char* filters[] = {"none",   "triangle", "hermite", "bell",       "bspline",  "lanczos3",
                           "mitchell", "nearest", "linear", "fastlinear", "bilinear", "bicubic"};
  TIEBitmap corner(16, 12, ie24RGB);
  chart.CopyRectTo(&corner, 20, 18, 0, 0, 16, 12);
  for (int f = rfNone; f <= rfBicubic; ++f) {
    TIEBitmap up(64, 48, ie24RGB);
    IEResampleBitmap(&corner, &up, TResampleFilter(f), nullptr, nullptr);
    tiles.emplace_back(std::string("filter_") + filters[f], Tile(up));
  }
  // The kernels on the chart's grey.
  TIEBitmap grey;
  grey.CopyFromTIEBitmap(&chart);
  grey.SetPixelFormat(ie8g);
  for (size_t k = 0; k < IEKernelList.size(); ++k) {
    TIEBitmap g;
    g.CopyFromTIEBitmap(&grey);
    IEApplyKernel3x3(&g, *IEKernelList[k], 0, 0, g.Width(), g.Height());
    tiles.emplace_back("kernel_" + IEKernelNames[k], Tile(g));
  }
  for (double radius : {1.0, 3.0}) {
    TIEBitmap b;
    b.CopyFromTIEBitmap(&chart);
    IEGaussianBlur(&b, radius, nullptr, nullptr);
    tiles.emplace_back("blur_" + std::to_string(int(radius)), Tile(b));
  }
  for (double angle : {90.0, -90.0, 180.0, 30.0, -45.0}) {
    TIEBitmap b;
    b.CopyFromTIEBitmap(&chart);
    b.AlphaChannel()->Fill(255);
    b.AlphaChannel()->Full = false;
    IERotateBitmap(&b, angle, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
    tiles.emplace_back("rotate_" + std::to_string(int(angle)), Tile(b));
  }
  {
    // The wand's outline around the white disc, drawn in red.
    TIEBitmap b;
    b.CopyFromTIEBitmap(&chart);
    int32_t n = 0;
    const std::unique_ptr<TPoint[]> pts = IEMagicWandOutline(&b, 30, 26, false, 10, n);
    EXPECT_GT(n, 8);
    for (int32_t i = 0; i < n; ++i) {
      const int x = std::clamp(pts[size_t(i)].X, 0, b.Width() - 1), y = std::clamp(pts[size_t(i)].Y, 0, b.Height() - 1);
      b.SetPixel24(x, y, TIEColorTripleRec{0, 0, 255});
    }
    tiles.emplace_back("wand_outline", Tile(b));
  }
  TIEBitmap shadow;
  shadow.CopyFromTIEBitmap(&chart);
  IEAddSoftShadow(&shadow, 4, 4, 3, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
  tiles.emplace_back("shadow", Tile(shadow));
  TIEBitmap rounded;
  rounded.CopyFromTIEBitmap(&chart);
  IERoundCorners(&rounded, 14, 10);
  tiles.emplace_back("rounded", Tile(rounded));

  std::vector<const vtest::RgbaImage*> laid;
  for (const auto& t : tiles) laid.push_back(&t.second);
  const vtest::RgbaImage sheet = vtest::TileSheet(laid, kTile, 8);
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/contact_sheet.png", sheet);
  // The whole sheet against its golden, reduced to the means of 8 x 8
  // blocks: a tile that is wrong anywhere (a pixel off by more than 3 x 64
  // levels, or a block's worth of pixels shifted by 3 levels) fails. Every
  // operation here is integer or double arithmetic that is the same on
  // every x86-64 machine; the tolerance of 2 levels leaves room for nothing
  // but a rounding step.
  vtest::GoldenOptions reduced;
  reduced.Block = 8;
  reduced.Tolerance = 2;
  reduced.CellWidth = reduced.CellHeight = kTile + 4;
  EXPECT_EQ(vtest::CompareWithGolden(sheet, "imagelib/contact_sheet_reduced.png", reduced), "");
  for (const auto& [name, tile] : tiles)
    if (name == "filter_lanczos3" || name == "filter_bicubic" || name == "kernel_Emboss" || name == "blur_3" ||
        name == "rotate_30" || name == "wand_outline" || name == "shadow" || name == "rounded")
      Golden(name, tile);
}

}  // namespace contact_sheet_test
