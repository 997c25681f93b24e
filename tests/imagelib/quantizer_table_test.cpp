// The neural network quantizer of a large picture keeps its answers in a
// table of every colour: what it returns, first asked and asked again, is
// the network's own search.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imagelib/core/neurquant.h"
#include "imagelib/core/vuzevavir.h"

namespace quantizer_table_test {

TEST(Quantizer, LargePicturesAnswerAsTheNetworkSearch) {
  const int32_t w = 2048, h = 2048;  // large enough for the table
  TIEBitmap img(w, h, ie24RGB);
  std::mt19937 rng(21);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      row[size_t(x) * 3] = uint8_t(x / 8 + (rng() & 15));
      row[size_t(x) * 3 + 1] = uint8_t(y / 8 + (rng() & 15));
      row[size_t(x) * 3 + 2] = uint8_t((x + y) / 16);
    }
    std::memcpy(img.Scanline(y), row.data(), row.size());
  }
  TIEColorTripleRec palette[256], reference[256];
  TIEQuantizer q(&img, palette, 255, 256, -1, 0);
  ASSERT_EQ(q.Method(), 0);
  TIENeuQuantState* net = IENeuQuantCreate(&img, reference, 255, 256, -1);
  std::vector<TIEColorTripleRec> colours;
  // Random colours, each with the three whose blue differs in the lowest
  // two bits: the table keeps such neighbours side by side.
  for (int i = 0; i < 5000; ++i) {
    const uint8_t b = uint8_t(rng() & 0xFC), g = uint8_t(rng()), r = uint8_t(rng());
    for (uint8_t k = 0; k < 4; ++k) colours.push_back(TIEColorTripleRec{uint8_t(b + k), g, r});
  }
  for (int pass = 0; pass < 2; ++pass)
    for (const TIEColorTripleRec& c : colours)
      ASSERT_EQ(q.RGBIndex(c), IENeuQuantIndex(net, c.rgbtBlue, c.rgbtGreen, c.rgbtRed))
          << "pass " << pass << " colour " << int(c.rgbtRed) << "," << int(c.rgbtGreen) << "," << int(c.rgbtBlue);
  IENeuQuantFree(net);
}

}  // namespace quantizer_table_test
