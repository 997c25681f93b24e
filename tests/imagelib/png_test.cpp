// The PNG reader and the component's PNG loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/support/Corpus.h"

namespace png_test_cpp {

vtest::RgbaImage DecodePng(const std::string& Path, bool* Aborting = nullptr) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFile(Path);
  if (Aborting) *Aborting = io.Aborting;
  else if (io.Aborting) throw Exception("PNG file not readable");
  vtest::RgbaImage out(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); y++)
    for (int x = 0; x < b.Width(); x++) {
      const TIEColorTripleRec c = b.GetPixelAsRGB(x, y);
      uint8_t* o = out.Pixel(x, y);
      o[0] = c.rgbtRed, o[1] = c.rgbtGreen, o[2] = c.rgbtBlue, o[3] = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
    }
  return out;
}

TEST(PngConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodePng(path); };
  auto sixteen = [](const vtest::CorpusEntry& e) { return e.RelPath.find("16") != std::string::npos; };
  vtest::ConformanceOptions opt;
  opt.Peer = "imagemagick";
  opt.Filter = [&](const vtest::CorpusEntry& e) { return !sixteen(e); };
  vtest::RunConformance(*suite, opt, decode);
  // 16-bit samples keep their high byte; the peer rounds instead.
  vtest::ConformanceOptions opt16 = opt;
  opt16.Tolerance = 1;
  opt16.Filter = sixteen;
  vtest::RunConformance(*suite, opt16, decode);
}

TEST(PngRead, TruncatedFilesSetTheFlagAndKeepTheirRows) {
  VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
  for (const vtest::CorpusEntry& e : suite->Select("good", {".png"})) {
    if (e.RelPath.find("basn2c08") == std::string::npos) continue;
    const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    TMemoryStream m;
    m.Write(bytes.data(), int64_t(bytes.size() - 12));  // no end chunk
    m.SetPosition(0);
    TIEBitmap b;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.LoadFromStreamPNG(&m);
    EXPECT_TRUE(io.Aborting);
    ASSERT_EQ(b.Height(), 32);
    const vtest::RgbaImage full = DecodePng(e.FullPath);
    // The rows read before the end went missing stay.
    for (int x = 0; x < 32; x++) EXPECT_EQ(b.GetPixel24(x, 31).rgbtRed, full.Pixel(x, 31)[0]) << x;
    return;
  }
  GTEST_SKIP() << "basn2c08.png not in the suite";
}

}  // namespace png_test_cpp
