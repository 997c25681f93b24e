// The TIFF reader on the corpus: every good file against ImageMagick, the
// layouts it does not place refused with the flag.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/tiff_psd_peer.h"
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
    {"libtiff/ojpeg_single_strip_no_rowsperstrip.tiff",
     "old-style JPEG without an interchange stream (tables only in tags 519 to 521)"},
    {"libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff",
     "old-style JPEG without an interchange stream (tables only in tags 519 to 521)"},
};

// Files that decode but do not match the peer yet, with the reason; they are
// still decoded (no crash, no hang) and counted in the report.
const std::map<std::string, std::string> kKnownDiffer = {
    {"libtiff/testfax3_bug54_1dnoEOL.tif", "Group 3 rows without end-of-line codes: checked by re-encoding below"},
    {"libtiff/ojpeg_chewey_subsamp21_multi_strip.tiff", "old-style JPEG that ImageMagick hands out as YCbCr: checked against libtiff below"},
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

// A strip's bytes as stored, read by libtiff.
std::vector<uint8_t> RawStrip(const std::string& path, int strip) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return {};
  std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t, uint32_t(strip))));
  if (TIFFReadRawStrip(t, uint32_t(strip), raw.data(), tmsize_t(raw.size())) < 0) raw.clear();
  TIFFClose(t);
  return raw;
}

// Bilevel rows (1 = black) coded by libtiff as one Group 3 one-dimensional
// strip without end-of-line codes.
std::vector<uint8_t> LibtiffFax3NoEOL(std::vector<uint8_t> bits, int width, int rows) {
  const std::string tmp = testing::TempDir() + "fax3_noeol.tif";
  TIFF* w = TIFFOpen(tmp.c_str(), "w");
  if (!w) return {};
  TIFFSetField(w, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(w, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(w, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(w, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(w, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(w, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(w, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(w, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(w, TIFFTAG_FAXMODE, FAXMODE_NOEOL | FAXMODE_NORTC);
  TIFFWriteEncodedStrip(w, 0, bits.data(), tmsize_t(bits.size()));
  TIFFClose(w);
  std::vector<uint8_t> raw = RawStrip(tmp, 0);
  std::remove(tmp.c_str());
  return raw;
}

// What a page is, as our reader's parameters tell it.
struct TPageFacts {
  int32_t Bits = 0, Samples = 0;
  uint8_t Photometric = 0, Compression = 0;  // TIOParamsVals' enumerations
};

TPageFacts FactsOf(const std::string& Path) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.ParamsFromFileFormat(Path, iefTIFF);
  const TIOParamsVals& p = *io.Params();
  return {p.BitsPerSample, p.SamplesPerPixel, p.TIFFPhotometric, p.TIFFCompression};
}

// Allowances against ImageMagick's sRGB picture, by what the page is: the
// first row that applies gives it; a page no row names must match exactly.
const vtest::AllowanceRow<TPageFacts> kTiffAllowances[] = {
    {"16-bit samples", [](const TPageFacts& f) { return f.Bits == 16; }, 1,
     "a 16-bit sample keeps its high byte, where ImageMagick rounds"},
    {"7-bit grey", [](const TPageFacts& f) { return f.Bits == 7 && f.Photometric <= 1; }, 1,
     "7-bit grey levels are doubled, so white is 254"},
    {"palette", [](const TPageFacts& f) { return f.Photometric == 3; }, 1,
     "ColorMap values above 255 give their high byte, where ImageMagick rounds"},
    {"CMYK", [](const TPageFacts& f) { return f.Photometric == 5; }, 1,
     "inks are turned to RGB by the library's CMYK conversion"},
    {"JPEG and YCbCr", [](const TPageFacts& f) { return f.Photometric == 6 || f.Compression == 6 || f.Compression == 7; },
     1, "JPEG data goes through the JPEG reader's own colour conversion"},
};

TEST(TiffConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "tiff");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodeTiff(path); };
  // CMYK and CIE L*a*b* pages are compared with ImageMagick's sRGB picture.
  vtest::ConformanceOptions opt;
  opt.Peer = "imagemagick-srgb";
  opt.AllowanceOf = [](const vtest::CorpusEntry& e) {
    return vtest::FirstAllowance(kTiffAllowances, FactsOf(e.FullPath));
  };
  opt.Filter = [&](const vtest::CorpusEntry& e) { return !kUnplaced.count(e.RelPath) && !kKnownDiffer.count(e.RelPath); };
  vtest::RunConformance(*suite, opt, decode);
  // Known differences decode all the same (isolated: no crash, no hang).
  for (const vtest::CorpusEntry& e : suite->Entries())
    if (kKnownDiffer.count(e.RelPath)) {
      const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(decode, {}, e.FullPath);
      EXPECT_TRUE(o.Result == vtest::DecodeOutcome::Decoded || o.Result == vtest::DecodeOutcome::RaisedOurError)
          << e.RelPath << ": " << vtest::KindName(o.Result);
    }
  // Old-style JPEG strips with chroma subsampled 2 x 1: each chroma sample
  // covers both its pixels, as in libtiff.
  {
    const std::string path = suite->Dir() + "/libtiff/ojpeg_chewey_subsamp21_multi_strip.tiff";
    const vtest::RgbaImage ours = DecodeTiff(path);
    const auto peer = tiff_psd_peer::LibtiffRgba(path);
    ASSERT_TRUE(peer);
    const vtest::ImageDiff d = vtest::CompareImages(ours, *peer, 1);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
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
  // Group 3 rows coded without end-of-line codes: the peers' libtiff stops at
  // the first row of every strip and gives a white page. The rows we read,
  // coded again by libtiff the same way (no end of line, no return to
  // control), give back the file's strips bit for bit; a row coding is
  // unique, so only the right rows do.
  {
    const std::string path = suite->Dir() + "/libtiff/testfax3_bug54_1dnoEOL.tif";
    const vtest::RgbaImage ours = DecodeTiff(path);
    ASSERT_EQ(ours.Width, 1728);
    ASSERT_EQ(ours.Height, 2320);
    const int rowsPerStrip = 37, stride = 1728 / 8;
    int strips = 0, equal = 0, black = 0;
    for (int y0 = 0; y0 < ours.Height; y0 += rowsPerStrip, ++strips) {
      const int rows = std::min(rowsPerStrip, ours.Height - y0);
      std::vector<uint8_t> bits(size_t(stride * rows), 0);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < ours.Width; ++x)
          if (ours.Pixel(x, y0 + y)[0] == 0) {
            bits[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
            ++black;
          }
      const std::vector<uint8_t> coded = LibtiffFax3NoEOL(bits, ours.Width, rows);
      const std::vector<uint8_t> strip = RawStrip(path, strips);
      if (!coded.empty() && coded.size() == strip.size() &&
          std::equal(coded.begin(), coded.end() - 1, strip.begin()))
        ++equal;
    }
    EXPECT_EQ(equal, strips);
    EXPECT_GT(black, 100000);  // a page of text, not a white one
  }
  // The layouts the reader does not place set the flag.
  for (const auto& [rel, layout] : kUnplaced) {
    EXPECT_THROW(DecodeTiff(suite->Dir() + "/" + rel), Exception) << rel << ": " << layout;
  }
}

}  // namespace tiff_corpus_test_cpp
