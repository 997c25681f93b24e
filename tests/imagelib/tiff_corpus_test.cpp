// The TIFF reader on the corpus: every good file against ImageMagick, the
// layouts it does not place refused with the flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace tiff_corpus_test_cpp {

// Corpus files of layouts the reader does not place; loading them must set
// the abort flag.
const std::map<std::string, std::string> kUnplaced = {
    {"libtiff/logluv-3c-16b.tiff", "LogLuv photometric 32845"},
    {"libtiff/test_float64_predictor2_be_lzw.tif", "floating-point samples"},
    {"libtiff/test_float64_predictor2_le_lzw.tif", "floating-point samples"},
    {"libtiff/webp_lossless_rgba_alpha_fully_opaque.tif", "WebP compression 50001"},
    {"flower/flower-minisblack-03.tif", "3-bit grey"},
    {"flower/flower-minisblack-05.tif", "5-bit grey"},
    {"flower/flower-minisblack-06.tif", "6-bit grey"},
    {"flower/flower-minisblack-09.tif", "9-bit grey"},
    {"flower/flower-minisblack-10.tif", "10-bit grey"},
    {"flower/flower-minisblack-11.tif", "11-bit grey"},
    {"flower/flower-minisblack-12.tif", "12-bit grey"},
    {"flower/flower-minisblack-13.tif", "13-bit grey"},
    {"flower/flower-minisblack-14.tif", "14-bit grey"},
    {"flower/flower-minisblack-15.tif", "15-bit grey"},
    {"flower/flower-rgb-contig-02.tif", "RGB below 8 bits"},
    {"flower/flower-rgb-contig-04.tif", "RGB below 8 bits"},
    {"flower/flower-rgb-contig-10.tif", "10-bit RGB"},
    {"flower/flower-rgb-contig-12.tif", "12-bit RGB"},
    {"flower/flower-rgb-contig-14.tif", "14-bit RGB"},
    {"flower/flower-rgb-planar-02.tif", "planar RGB other than 8 bits"},
    {"flower/flower-rgb-planar-04.tif", "planar RGB other than 8 bits"},
    {"flower/flower-rgb-planar-10.tif", "planar RGB other than 8 bits"},
    {"flower/flower-rgb-planar-12.tif", "planar RGB other than 8 bits"},
    {"flower/flower-rgb-planar-14.tif", "planar RGB other than 8 bits"},
    {"flower/flower-rgb-planar-16.tif", "planar RGB other than 8 bits"},
    {"libtiff/minisblack-2c-8b-alpha.tiff", "planar grey and alpha"},
    {"libtiff/quad-lzw-compat.tiff", "LZW of old writers, codes least significant bit first"},
    {"libtiff/miniswhite-1c-1b.g3", "a raw Group 3 fax stream, not a TIFF"},
};

// Files that decode but do not match the peer yet, with the reason; they are
// still decoded (no crash, no hang) and counted in the report.
const std::map<std::string, std::string> kKnownDiffer = {
    {"libtiff/testfax4.tiff", "Group 4 rows go wrong from row 235 on (fax decoder)"},
    {"libtiff/testfax3_bug54_1dnoEOL.tif", "Group 3 rows without end-of-line codes go wrong from row 110 on"},
    {"libtiff/ojpeg_chewey_subsamp21_multi_strip.tiff", "old-style JPEG: chroma upsampling differs by up to 14"},
    {"libtiff/ojpeg_single_strip_no_rowsperstrip.tiff", "old-style JPEG stream not found by the JPEG reader"},
    {"libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff", "old-style JPEG stream not found by the JPEG reader"},
    {"libtiff/32bpp-None.tiff", "associated alpha: checked premultiplied below"},
};

vtest::RgbaImage DecodeTiff(const std::string& Path) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFileTIFF(Path);
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

TEST(TiffConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "tiff");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodeTiff(path); };
  // Palette, CMYK and JPEG colours may differ by one level; so do 16-bit
  // samples (we keep the high byte, ImageMagick rounds) and 7-bit grey
  // (white doubles to 254).
  auto loose = [](const vtest::CorpusEntry& e) {
    for (const char* k : {"palette", "cmyk", "ycbcr", "jpeg", "-16", "16b", "-07"})
      if (e.RelPath.find(k) != std::string::npos) return true;
    return false;
  };
  vtest::ConformanceOptions exact;
  exact.Peer = "imagemagick";
  auto compared = [&](const vtest::CorpusEntry& e) { return !kUnplaced.count(e.RelPath) && !kKnownDiffer.count(e.RelPath); };
  exact.Filter = [&](const vtest::CorpusEntry& e) { return compared(e) && !loose(e); };
  vtest::RunConformance(*suite, exact, decode);
  vtest::ConformanceOptions near;
  near.Peer = "imagemagick";
  near.Tolerance = 1;
  near.Filter = [&](const vtest::CorpusEntry& e) { return compared(e) && loose(e); };
  vtest::RunConformance(*suite, near, decode);
  // Known differences decode all the same (isolated: no crash, no hang).
  for (const vtest::CorpusEntry& e : suite->Entries())
    if (kKnownDiffer.count(e.RelPath)) {
      const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(decode, {}, e.FullPath);
      EXPECT_TRUE(o.Result == vtest::DecodeOutcome::Decoded || o.Result == vtest::DecodeOutcome::RaisedOurError)
          << e.RelPath << ": " << vtest::KindName(o.Result);
    }
  // Associated alpha: the file holds colours premultiplied by alpha, which
  // the reader keeps; ImageMagick divides them out.
  {
    const std::string path = suite->Dir() + "/libtiff/32bpp-None.tiff";
    const vtest::RgbaImage ours = DecodeTiff(path);
    std::string why;
    const auto peer = vtest::PeerDecode("imagemagick", path, &why);
    ASSERT_TRUE(peer) << why;
    ASSERT_EQ(ours.Width, peer->Width);
    int worst = 0;
    for (int y = 0; y < ours.Height; y++)
      for (int x = 0; x < ours.Width; x++) {
        const uint8_t* a = ours.Pixel(x, y);
        const uint8_t* b = peer->Pixel(x, y);
        worst = std::max(worst, std::abs(a[3] - b[3]));
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(a[c] - (b[c] * b[3] + 127) / 255));
      }
    EXPECT_LE(worst, 1);
  }
  // The layouts the reader does not place set the flag.
  for (const auto& [rel, layout] : kUnplaced) {
    EXPECT_THROW(DecodeTiff(suite->Dir() + "/" + rel), Exception) << rel << ": " << layout;
  }
}

}  // namespace tiff_corpus_test_cpp
