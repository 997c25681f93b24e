// A contact sheet of the icon, cursor, PCX and DCX files of the corpus as
// our readers decode them, and of the icon and PCX writers' output read
// back, written to the build folder to look at and compared with a reduced
// golden (VELMORA_WRITE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/icofilt.h"
#include "imagelib/filters/pcxfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/Golden.h"

namespace ico_pcx_sheet_test_cpp {

constexpr int kTile = 96;

// The image scaled (nearest pixel) into a tile over a chequerboard, so that
// transparency shows.
vtest::RgbaImage Tile(const vtest::RgbaImage& Img) {
  vtest::RgbaImage t(kTile, kTile);
  const double scale = std::min(1.0 * kTile / std::max(1, Img.Width), 1.0 * kTile / std::max(1, Img.Height));
  for (int y = 0; y < kTile; y++)
    for (int x = 0; x < kTile; x++) {
      uint8_t* p = t.Pixel(x, y);
      const int back = ((x / 8 + y / 8) & 1) ? 200 : 150;
      p[0] = p[1] = p[2] = uint8_t(back);
      p[3] = 255;
      const int sx = int(x / scale), sy = int(y / scale);
      if (sx >= Img.Width || sy >= Img.Height) continue;
      const uint8_t* s = const_cast<vtest::RgbaImage&>(Img).Pixel(sx, sy);
      for (int c = 0; c < 3; c++) p[c] = uint8_t((s[c] * s[3] + back * (255 - s[3]) + 127) / 255);
    }
  return t;
}

vtest::RgbaImage Load(const std::string& Path, TIEFileFormatKind Kind, int Index = 0) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->SetImageIndex(Index);
  io.LoadFromFileFormat(Path, Kind);
  return io.Aborting ? vtest::RgbaImage(1, 1) : IEBitmapToRgba(b);
}

vtest::RgbaImage LoadStream(TMemoryStream& S, TIEFileFormatKind Kind) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  S.SetPosition(0);
  io.LoadFromStreamFormat(&S, Kind);
  return io.Aborting ? vtest::RgbaImage(1, 1) : IEBitmapToRgba(b);
}

TEST(IcoPcxContactSheet, CorpusAndWriters) {
  std::vector<vtest::RgbaImage> tiles;
  for (const char* name : {"ico-cur", "pcx"}) {
    std::string why;
    auto suite = vtest::CorpusSuite::Open(name, &why);
    VELMORA_REQUIRE_PEER(suite.has_value(), why);
    for (const vtest::CorpusEntry& e : suite->Select("good")) {
      const std::string ext = LowerCase(ExtractFileExt(e.RelPath));
      if (ext == ".dcx") {
        for (int page = 0; page < 3; page++) tiles.push_back(Tile(Load(e.FullPath, iefDCX, page)));
        continue;
      }
      const TIEFileFormatKind kind = ext == ".pcx" ? iefPCX : ext == ".cur" ? iefCUR : iefICO;
      tiles.push_back(Tile(Load(e.FullPath, kind)));
    }
  }
  // The writers: a chart with a transparent band and a soft band.
  TIEBitmap chart(48, 40, ie24RGB);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 48; x++) {
      chart.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 5), uint8_t(y * 6), uint8_t(x == y ? 255 : 40)});
      chart.SetAlpha(x, y, y < 6 ? 0 : y > 33 ? 120 : 255);
    }
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&chart);
  for (int bits : {1, 4, 8, 24, 32}) {
    io.Params()->ICOSizes = TIEICOSizes{};
    io.Params()->ICOSizes[0] = {48, 40};
    io.Params()->ICOBitCounts[0] = bits;
    TMemoryStream s;
    io.SaveToStreamICO(&s);
    tiles.push_back(Tile(LoadStream(s, iefICO)));
  }
  for (int depth : {1, 4, 8, 24}) {
    io.Params()->BitsPerSample = depth == 24 ? 8 : depth;
    io.Params()->SamplesPerPixel = depth == 24 ? 3 : 1;
    TMemoryStream s;
    io.SaveToStreamPCX(&s);
    tiles.push_back(Tile(LoadStream(s, iefPCX)));
  }
  const int cols = 8, rows = int(tiles.size() + cols - 1) / cols;
  vtest::RgbaImage sheet(cols * (kTile + 4), rows * (kTile + 4));
  for (size_t i = 0; i < tiles.size(); ++i)
    for (int y = 0; y < kTile; ++y)
      std::copy_n(tiles[i].Pixel(0, y), kTile * 4,
                  sheet.Pixel(int(i % cols) * (kTile + 4) + 2, int(i / cols) * (kTile + 4) + 2 + y));
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/ico_pcx_contact_sheet.png", sheet);
  EXPECT_GE(tiles.size(), 9u);
  // The sheet against its golden, reduced to the means of 8 x 8 blocks: a
  // tile decoded wrongly anywhere (a colour swapped, a mask lost, a row
  // shifted) moves its blocks by far more than the tolerance. Decoding and
  // the nearest-pixel scaling are integer work, the same on every machine;
  // the 1 level of tolerance only covers the means' rounding.
  vtest::GoldenOptions reduced;
  reduced.Block = 8;
  reduced.Tolerance = 1;
  reduced.CellWidth = reduced.CellHeight = kTile + 4;
  EXPECT_EQ(vtest::CompareWithGolden(sheet, "imagelib/ico_pcx_sheet_reduced.png", reduced), "");
}

}  // namespace ico_pcx_sheet_test_cpp
