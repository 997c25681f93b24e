// The colour quantizer: exact colours, grey ramp, palette images, the box
// split and the neural network on fixtures whose answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imagelib/core/neurquant.h"
#include "imagelib/core/stdquant.h"
#include "imagelib/core/vuzevavir.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

const TIEColorTripleRec kSentinel{1, 2, 3};

// An ie24RGB image whose pixels cycle through the given colours.
std::unique_ptr<TIEBitmap> ImageOf(const std::vector<TIEColorTripleRec>& colours, int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  size_t k = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, colours[k++ % colours.size()]);
  return b;
}

std::vector<TIEColorTripleRec> DistinctColours(int n) {
  std::vector<TIEColorTripleRec> out;
  for (int i = 0; i < n; ++i) out.push_back(TIEColorTripleRec{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return out;
}

TEST(Quantizer, ExactColoursInFirstSeenOrderUpToNCol) {
  for (int ncol : {2, 16, 127, 128, 256}) {
    SCOPED_TRACE(ncol);
    std::vector<TIEColorTripleRec> colours = DistinctColours(ncol);
    std::reverse(colours.begin(), colours.end());
    auto img = ImageOf(colours, 37, 9);
    std::vector<TIEColorTripleRec> palette(256, kSentinel);
    TIEQuantizer q(img.get(), palette.data(), 255, ncol, -1, 0);
    EXPECT_TRUE(q.HasExactColors());
    EXPECT_FALSE(q.HasState());
    for (int i = 0; i < ncol; ++i) {
      ASSERT_EQ(palette[size_t(i)], colours[size_t(i)]);
      ASSERT_EQ(q.RGBIndex(colours[size_t(i)]), i);
    }
    EXPECT_EQ(palette[size_t(std::min(ncol, 255))], ncol < 256 ? kSentinel : colours[255]);
    EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{9, 9, 1}), -1);

    // One colour more switches to a quantizer chosen by NCol.
    colours.push_back(TIEColorTripleRec{250, 1, 2});
    auto more = ImageOf(colours, 37, 9);
    TIEQuantizer q2(more.get(), palette.data(), 255, ncol, -1, 0);
    EXPECT_FALSE(q2.HasExactColors());
    EXPECT_TRUE(q2.HasState());
    EXPECT_EQ(q2.Method(), ncol < 128 ? 1 : 0);
  }
}

TEST(Quantizer, GreyImagesGetAnEvenRamp) {
  auto img = ImageOf({{0, 0, 0}, {250, 250, 250}}, 4, 4);
  std::vector<TIEColorTripleRec> palette(16);
  TIEQuantizer q(img.get(), palette.data(), 255, 16, -1, 0);
  EXPECT_TRUE(q.Gray());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[size_t(i)], (TIEColorTripleRec{uint8_t(16 * i), uint8_t(16 * i), uint8_t(16 * i)}));
  EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{250, 250, 250}), 15);
  EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{0, 0, 31}), 1);  // only red counts
  TIEBitmap g(3, 3, ie16g);
  std::vector<TIEColorTripleRec> p3(3);
  TIEQuantizer q3(&g, p3.data(), 255, 3, -1, 0);
  EXPECT_EQ(p3[1].rgbtRed, 85);
  EXPECT_EQ(p3[2].rgbtRed, 170);
}

TEST(Quantizer, PaletteImagesHandOutTheirOwnPalette) {
  TIEBitmap img(2, 2, ie8p);
  for (int i = 0; i < 256; ++i) img.SetPaletteEntry(i, TIEColorTripleRec{uint8_t(i / 2), 0, 0});
  std::vector<TIEColorTripleRec> palette(8, kSentinel);
  TIEQuantizer q(&img, palette.data(), 255, 8, -1, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(palette[size_t(i)], img.GetPaletteEntry(i));
  // Each colour maps to its first occurrence in the palette, also in a grey palette.
  EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{3, 0, 0}), 6);
  EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{3, 0, 9}), 256);
  TIEBitmap grey(1, 1, ie8g);
  grey.SetPixelFormat(ie8p);
  TIEQuantizer qg(&grey, palette.data(), 255, 8, -1, 0);
  EXPECT_EQ(qg.RGBIndex(TIEColorTripleRec{200, 200, 200}), 200);
}

TEST(Quantizer, BoxSplitSeparatesTwoClusters) {
  // Red (two shades in one histogram cell) and blue: the red axis is cut,
  // and each box's colour is its cell mean times 8.
  std::vector<TIEColorTripleRec> colours;
  for (int i = 0; i < 10; ++i) colours.push_back({0, 0, 255});
  for (int i = 0; i < 10; ++i) colours.push_back({255, 0, 0});
  colours.push_back({0, 0, 250});
  auto img = ImageOf(colours, 21, 1);
  std::vector<TIEColorTripleRec> palette(2, kSentinel);
  TIEQuantizer q(img.get(), palette.data(), 255, 2, -1, 0);
  ASSERT_EQ(q.Method(), 1);
  EXPECT_EQ(palette[0], (TIEColorTripleRec{248, 0, 0}));
  EXPECT_EQ(palette[1], (TIEColorTripleRec{0, 0, 248}));
  EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{255, 0, 0}), 0);
  EXPECT_EQ(q.RGBIndex(TIEColorTripleRec{0, 0, 250}), 1);
}

TEST(Quantizer, BoxSplitNeverSplitsASingleCell) {
  // 512 colours inside one 8 x 8 x 8 cell: one box, the rest of the palette untouched.
  std::vector<TIEColorTripleRec> colours;
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 8; ++b) colours.push_back({uint8_t(b), uint8_t(g), uint8_t(r)});
  auto img = ImageOf(colours, 64, 8);
  std::vector<TIEColorTripleRec> palette(16, kSentinel);
  TIEBoxSplitState* st = IEBoxSplitCreate(img.get(), palette.data(), 16);
  EXPECT_EQ(IEBoxSplitBoxCount(st), 1);
  EXPECT_EQ(palette[0], (TIEColorTripleRec{0, 0, 0}));
  EXPECT_EQ(palette[1], kSentinel);
  EXPECT_EQ(IEBoxSplitIndex(st, TIEColorTripleRec{200, 100, 50}), 0);
  IEBoxSplitFree(st);
}

TEST(Quantizer, BoxSplitPaletteStaysOnTheCellGrid) {
  TestRng rng(3);
  std::vector<TIEColorTripleRec> colours;
  for (int i = 0; i < 2000; ++i) colours.push_back({rng.Byte(), rng.Byte(), rng.Byte()});
  colours.push_back({255, 255, 255});
  auto img = ImageOf(colours, 50, 41);
  std::vector<TIEColorTripleRec> palette(100);
  TIEQuantizer q(img.get(), palette.data(), 255, 100, -1, 0);
  for (const auto& c : palette) {
    EXPECT_EQ(c.rgbtRed % 8, 0);
    EXPECT_LE(c.rgbtRed, 248);
    EXPECT_EQ(c.rgbtBlue % 8, 0);
  }
  // Every pixel maps to a palette entry close to it.
  int64_t err = 0;
  for (const auto& c : colours) {
    const auto& p = palette[size_t(q.RGBIndex(c))];
    err += std::abs(p.rgbtRed - c.rgbtRed) + std::abs(p.rgbtGreen - c.rgbtGreen) + std::abs(p.rgbtBlue - c.rgbtBlue);
  }
  EXPECT_LT(double(err) / colours.size(), 3 * 40.0);
}

// Four colours at the corners of the red-blue square, equally often: cutting
// red or blue scores the same and red wins; the two halves then tie on
// variance and the first one is split next.
TEST(Quantizer, BoxSplitTiesGoToRedAndToTheFirstBox) {
  const TIEColorTripleRec black{0, 0, 0}, red{0, 0, 255}, blue{255, 0, 0}, magenta{255, 0, 255};
  auto img = ImageOf({black, red, blue, magenta}, 8, 4);
  std::vector<TIEColorTripleRec> palette(3, kSentinel);
  TIEBoxSplitState* st = IEBoxSplitCreate(img.get(), palette.data(), 3);
  ASSERT_EQ(IEBoxSplitBoxCount(st), 3);
  EXPECT_EQ(palette[0], black);                          // first half of {black, blue}
  EXPECT_EQ(palette[1], (TIEColorTripleRec{128, 0, 248}));  // {red, magenta}: blue mean 15.5 rounds to 16
  EXPECT_EQ(palette[2], (TIEColorTripleRec{248, 0, 0}));    // second half of {black, blue}
  EXPECT_EQ(IEBoxSplitIndex(st, blue), 2);
  EXPECT_EQ(IEBoxSplitIndex(st, red), 1);
  IEBoxSplitFree(st);
}

// One box holds the whole image: its colour is the pixel-weighted mean cell
// of each channel, rounded to nearest (halves to even), times 8.
TEST(Quantizer, BoxSplitColourIsTheMeanCellOfEachChannel) {
  // Three pixels in cell (red 10, green 2, blue 20), one in (4, 7, 3):
  // means red 8.5, green 3.25, blue 15.75.
  const TIEColorTripleRec many{163, 19, 83}, one{27, 59, 35};
  auto img = ImageOf({many, many, one, many}, 4, 1);
  TIEColorTripleRec palette[1] = {kSentinel};
  TIEBoxSplitState* st = IEBoxSplitCreate(img.get(), palette, 1);
  EXPECT_EQ(palette[0], (TIEColorTripleRec{128, 24, 64}));
  IEBoxSplitFree(st);
}

// A one-neuron network follows the sampled pixels with a learning rate that
// starts at 1 and loses 1/alphadec of itself after every delta samples
// (alphadec = 30 + (samplefac - 1) div 3). A 100-pixel image is sampled at
// pixels 0, 99, 98, ... (step 499), one cycle per sample, so the neuron ends
// at a value fixed by that schedule.
TEST(Quantizer, NeuralNetworkLearningRateDecays) {
  struct Case {
    int32_t quality;  // sampling factor 1, 4 and 7
    bool pixel0White;
    int32_t whiteFrom, whiteTo;
    uint8_t expected;
  } cases[] = {{-1, false, 1, 20, 185}, {89, true, 78, 99, 71}, {78, true, 88, 99, 85}};
  for (const auto& c : cases) {
    TIEBitmap img(10, 10, ie24RGB);
    img.Fill(0);
    for (int32_t p = 0; p < 100; ++p)
      if ((p == 0 && c.pixel0White) || (p >= c.whiteFrom && p <= c.whiteTo))
        img.SetPixel24(p % 10, p / 10, TIEColorTripleRec{255, 0, 255});
    TIEColorTripleRec palette[1];
    TIENeuQuantState* st = IENeuQuantCreate(&img, palette, 255, 1, c.quality);
    EXPECT_EQ(palette[0], (TIEColorTripleRec{c.expected, 0, c.expected})) << "quality " << c.quality;
    IENeuQuantFree(st);
  }
}

TEST(Quantizer, NeuralNetworkFindsWellSeparatedColours) {
  // 160 distinct colours in 8 tight clusters, learnt with 128 neurons:
  // every pixel's palette entry lies near it.
  const TIEColorTripleRec centres[8] = {{20, 20, 200}, {200, 20, 20}, {20, 200, 20}, {200, 200, 20},
                                        {20, 200, 200}, {200, 20, 200}, {120, 60, 30}, {30, 90, 160}};
  std::vector<TIEColorTripleRec> colours;
  for (int k = 0; k < 160; ++k) {
    const auto& c = centres[k % 8];
    const int d = k / 8;
    colours.push_back({uint8_t(c.rgbtBlue + d % 5), uint8_t(c.rgbtGreen + d / 5), uint8_t(c.rgbtRed + d % 3)});
  }
  auto img = ImageOf(colours, 80, 60);
  std::vector<TIEColorTripleRec> palette(128);
  TIEQuantizer q(img.get(), palette.data(), 255, 128, -1, 0);
  ASSERT_EQ(q.Method(), 0);
  for (const auto& c : colours) {
    const int i = q.RGBIndex(c);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 128);
    const auto& p = palette[size_t(i)];
    EXPECT_LE(std::abs(p.rgbtRed - c.rgbtRed) + std::abs(p.rgbtGreen - c.rgbtGreen) + std::abs(p.rgbtBlue - c.rgbtBlue), 24);
  }
  // Learning is deterministic.
  std::vector<TIEColorTripleRec> again(128);
  TIEQuantizer q2(img.get(), again.data(), 255, 128, -1, 0);
  EXPECT_EQ(again, palette);
}

TEST(Quantizer, NeuralNetworkSampleFactor) {
  struct Case {
    int64_t pixels;
    int32_t factor;
  } cases[] = {{0, 1}, {1999, 1}, {2000, 2}, {150000, 15}, {315077, 30}, {1000000, 30}, {int64_t(1) << 40, 30}};
  for (const auto& c : cases) EXPECT_EQ(IENeuQuantSampleFactor(c.pixels), c.factor) << c.pixels;
}

TEST(Quantizer, FileBackedImagesQuantizeLikeMemoryImages) {
  TestRng rng(9);
  std::vector<TIEColorTripleRec> colours;
  for (int i = 0; i < 600; ++i) colours.push_back({rng.Byte(), rng.Byte(), rng.Byte()});
  auto mem = ImageOf(colours, 60, 40);
  TIEBitmap file;
  file.MinFileSize = 0;
  file.Assign(mem.get());
  ASSERT_EQ(file.Location(), ieFile);
  for (int ncol : {64, 200}) {
    std::vector<TIEColorTripleRec> a(256), b(256);
    TIEQuantizer qa(mem.get(), a.data(), 255, ncol, -1, 0);
    TIEQuantizer qb(&file, b.data(), 255, ncol, -1, 0);
    EXPECT_EQ(a, b);
  }
}

}  // namespace
