// The JPEG 2000 filter: the corpus against opj_decompress, code streams
// built here with OpenJPEG for the mappings (precision, subsampling, sign,
// colour spaces), sizes refused before decoding, and the writer read back by
// opj_decompress.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <openjpeg.h>
// lcms2 defines TRUE and FALSE as macros, which would hide the platform's
// constants in this file and in the files compiled after it.
#undef TRUE
#undef FALSE

#include <algorithm>
#include <clocale>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/core/ieicc.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/j2kfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace j2k_test_cpp {

vtest::RgbaImage DecodeJ2000(const std::string& Path) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFileJP2(Path);  // either kind, by content
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

// What a file is, from its header as OpenJPEG reads it: the colour space
// and the components' sampling.
struct TJ2kFacts {
  bool Read = false;
  OPJ_COLOR_SPACE Space = OPJ_CLRSPC_UNKNOWN;
  uint32_t Components = 0;
  bool ChromaSubsampled = false;  // components 1 and 2 sampled more coarsely than 0
};

TJ2kFacts J2kFactsOf(const std::string& Path) {
  TJ2kFacts f;
  const std::vector<uint8_t> b = vtest::ReadFileBytes(Path);
  const bool jp2 = b.size() > 12 && std::memcmp(b.data() + 4, "jP  ", 4) == 0;
  opj_stream_t* s = opj_stream_create_default_file_stream(Path.c_str(), OPJ_TRUE);
  if (!s) return f;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  opj_image_t* img = nullptr;
  if (opj_setup_decoder(codec, &params) && opj_read_header(s, codec, &img) && img) {
    f.Read = true;
    f.Space = img->color_space;
    f.Components = img->numcomps;
    f.ChromaSubsampled = img->numcomps >= 3 && (img->comps[1].dx > img->comps[0].dx || img->comps[1].dy > img->comps[0].dy);
  }
  if (img) opj_image_destroy(img);
  opj_destroy_codec(codec);
  opj_stream_destroy(s);
  return f;
}

// The picture a file must give by the reader's own rules, from OpenJPEG's
// decoded components: each component is placed on the picture's grid by its
// origin and sample step (outside it reads 0), signed samples move up by half
// their range, each keeps its top 8 bits, and YCbCr becomes RGB through
// tables rounded from the luma weights 0.299, 0.587, 0.114 in single
// precision. Nothing when OpenJPEG cannot decode the file, when it carries
// an ICC profile (applied on top) or is bilevel.
std::optional<vtest::RgbaImage> FormulaPicture(const std::string& Path) {
  const std::vector<uint8_t> b = vtest::ReadFileBytes(Path);
  const bool jp2 = b.size() > 12 && std::memcmp(b.data() + 4, "jP  ", 4) == 0;
  opj_stream_t* s = opj_stream_create_default_file_stream(Path.c_str(), OPJ_TRUE);
  if (!s) return std::nullopt;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
  opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  opj_image_t* img = nullptr;
  std::optional<vtest::RgbaImage> out;
  if (opj_setup_decoder(codec, &params) && opj_read_header(s, codec, &img) && img && opj_decode(codec, s, img) &&
      opj_end_decompress(codec, s) && !(img->icc_profile_buf && img->icc_profile_len)) {
    const OPJ_COLOR_SPACE space = img->color_space;
    const bool ycc = space == OPJ_CLRSPC_SYCC;
    const bool grey = space == OPJ_CLRSPC_GRAY ||
                      ((space == OPJ_CLRSPC_UNKNOWN || space == OPJ_CLRSPC_UNSPECIFIED) && img->numcomps <= 2);
    const int n = grey ? 1 : 3;
    const uint32_t w = img->x1 - img->x0, h = img->y1 - img->y0;
    if (!(n == 1 && img->comps[0].prec == 1)) {
      auto top8 = [&](int k, uint32_t x, uint32_t y) {
        const opj_image_comp_t& c = img->comps[uint32_t(k) < img->numcomps ? k : 0];
        const int64_t col = int64_t((img->x0 + x) / c.dx) - c.x0, row = int64_t((img->y0 + y) / c.dy) - c.y0;
        int64_t v = col < 0 || row < 0 || col >= c.w || row >= c.h ? 0 : c.data[size_t(row) * c.w + size_t(col)];
        if (c.sgnd) v += int64_t(1) << (c.prec - 1);
        v = std::clamp<int64_t>(v, 0, (int64_t(1) << c.prec) - 1);
        return int((uint64_t(v) << (32 - c.prec) & 0xFFFFFFFFu) >> 24);
      };
      const float kr = 0.299f, kb = 0.114f, kg = 0.587f;
      const float crR = 2 - 2 * kr, cbB = 2 - 2 * kb, crG = kr * crR / kg, cbG = kb * cbB / kg;
      auto round = [](float f, int c) { return int(std::lrint(f * float(c - 128))); };
      auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
      out.emplace(int(w), int(h));
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
          uint8_t* p = out->Pixel(int(x), int(y));
          const int v0 = top8(0, x, y), v1 = n == 3 ? top8(1, x, y) : v0, v2 = n == 3 ? top8(2, x, y) : v0;
          if (ycc) {
            p[0] = clamp(v0 + round(crR, v2));
            p[1] = clamp(v0 - round(cbG, v1) - round(crG, v2));
            p[2] = clamp(v0 + round(cbB, v1));
          } else {
            p[0] = uint8_t(v0), p[1] = uint8_t(v1), p[2] = uint8_t(v2);
          }
          p[3] = 255;
        }
    }
  }
  if (img) opj_image_destroy(img);
  opj_destroy_codec(codec);
  opj_stream_destroy(s);
  return out;
}

// Allowances against opj_decompress, by what the file is: the first row
// that applies gives it; a file no row names must match exactly.
const vtest::AllowanceRow<TJ2kFacts> kJ2kAllowances[] = {
    {"YCbCr", [](const TJ2kFacts& f) {
       // opj_decompress takes three components with subsampled chroma for
       // sYCC too, whatever the header says.
       return f.Space == OPJ_CLRSPC_SYCC || (f.Components == 3 && f.ChromaSubsampled);
     }, 2, "YCbCr becomes RGB through the reader's rounded tables, where opj_decompress has formulas of its own"},
};

TEST(J2000Conformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "jpeg2000");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodeJ2000(path); };
  vtest::ConformanceOptions opt;
  opt.Peer = "opj_decompress_native";
  opt.AllowanceOf = [](const vtest::CorpusEntry& e) {
    return vtest::FirstAllowance(kJ2kAllowances, J2kFactsOf(e.FullPath));
  };
  // The suite's source refuses these; the OpenJPEG of this system decodes
  // them, and so do we, as their headers state them.
  const std::string decoded = "OpenJPEG here decodes it: ";
  opt.Skip = {
      {"pillow/crash-4fb027452e6988530aa5dabee76eecacb3b79f8a.j2k", decoded + "a grey component sampled every 129 x 184"},
      {"pillow/crash-7d4c83eb92150fb8f1653a697703ae06ae7c4998.j2k", decoded + "components of uneven sampling"},
      {"pillow/crash-ccca68ff40171fdae983d924e127a721cab2bd50.j2k", decoded + "components of uneven sampling"},
      {"pillow/crash-d2c93af851d3ab9a19e34503626368b2ecde9c03.j2k", decoded + "one row sampled every 65 (ImageMagick too)"},
      {"pillow/invalid_header_length.jp2", decoded + "a header box length it tolerates (ImageMagick too)"},
      // One component sampled every 13 columns: the picture is the image
      // area, 76 x 13; opj_decompress gives the component's own 6 x 13 and
      // ImageMagick 1 x 13.
      {"pillow/00r0_gray_l.jp2", "compared column by column below"},
  };
  vtest::RunConformance(*suite, opt, decode);

  // The decoded files, to look at; a refused one is reported once the
  // others are on the sheet.
  std::vector<vtest::RgbaImage> tiles;
  std::string refused;
  for (const vtest::CorpusEntry& e : suite->Select("good")) {
    try {
      tiles.push_back(DecodeJ2000(e.FullPath));
    } catch (const std::exception& x) {
      refused += "\n  " + e.RelPath + ": " + x.what();
    }
  }
  if (!tiles.empty())
    vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/j2k_corpus_sheet.png", vtest::ContactSheet(tiles));
  EXPECT_TRUE(refused.empty()) << "good files refused:" << refused;

  // Every file we decode, the ones skipped above among them, is exactly the
  // reader's rules applied to OpenJPEG's components; each file is reported,
  // the test fails once. (The suite holds no YCbCr file: "rgb_trns_ycbc"
  // codes RGB through the reversible component transform, which OpenJPEG
  // undoes; YCbCr is checked on code streams written below.)
  std::string formulaFailed;
  int formulaChecked = 0;
  for (const vtest::CorpusEntry& e : suite->Entries()) {
    if (e.Expect == "ref") continue;
    std::optional<vtest::RgbaImage> ours;
    try {
      ours = DecodeJ2000(e.FullPath);
    } catch (const std::exception&) {
      continue;  // refusals are the suite run's business
    }
    const std::optional<vtest::RgbaImage> want = FormulaPicture(e.FullPath);
    if (!want) continue;
    formulaChecked++;
    const vtest::ImageDiff d = vtest::CompareImages(*ours, *want, 0);
    if (!d.SameSize || d.DifferentPixels) formulaFailed += "\n  " + e.RelPath + ": " + d.Describe();
  }
  EXPECT_TRUE(formulaFailed.empty()) << "files that differ from the reader's rules:" << formulaFailed;
  EXPECT_GT(formulaChecked, 0);

  // Each sample of the coarse component covers 13 columns of the picture.
  const std::string coarse = suite->Dir() + "/pillow/00r0_gray_l.jp2";
  const vtest::RgbaImage ours = DecodeJ2000(coarse);
  std::string why;
  const std::optional<vtest::RgbaImage> peer = vtest::PeerDecode("opj_decompress_native", coarse, &why);
  ASSERT_TRUE(peer) << why;
  ASSERT_EQ(ours.Width, 76);
  ASSERT_EQ(peer->Width, 6);
  ASSERT_EQ(ours.Height, peer->Height);
  for (int y = 0; y < ours.Height; y++)
    for (int x = 0; x < ours.Width; x++) ASSERT_EQ(ours.Pixel(x, y)[0], peer->Pixel(x / 13, y)[0]) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Code streams made here

struct TComp {
  uint32_t Dx = 1, Dy = 1, Prec = 8;
  bool Signed = false;
  std::function<int32_t(uint32_t, uint32_t)> Sample;  // at the component's own coordinates
};

// An output that OpenJPEG can seek in (the JP2 boxes are sized afterwards).
struct TSink {
  std::vector<uint8_t> Bytes;
  size_t Pos = 0;
};
OPJ_SIZE_T WriteToSink(void* Buffer, OPJ_SIZE_T Bytes, void* User) {
  auto* k = static_cast<TSink*>(User);
  if (k->Bytes.size() < k->Pos + Bytes) k->Bytes.resize(k->Pos + Bytes);
  std::memcpy(k->Bytes.data() + k->Pos, Buffer, Bytes);
  k->Pos += Bytes;
  return Bytes;
}
OPJ_OFF_T SkipSink(OPJ_OFF_T Bytes, void* User) {
  static_cast<TSink*>(User)->Pos += size_t(Bytes);
  return Bytes;
}
OPJ_BOOL SeekSink(OPJ_OFF_T Pos, void* User) {
  static_cast<TSink*>(User)->Pos = size_t(Pos);
  return OPJ_TRUE;
}

// A lossless code stream (J2K) or file (JP2) of the components.
std::vector<uint8_t> Encode(uint32_t W, uint32_t H, const std::vector<TComp>& Comps, OPJ_COLOR_SPACE Space,
                            bool Jp2) {
  std::vector<opj_image_cmptparm_t> cp(Comps.size());
  for (size_t i = 0; i < Comps.size(); i++) {
    std::memset(&cp[i], 0, sizeof cp[i]);
    cp[i].dx = Comps[i].Dx, cp[i].dy = Comps[i].Dy;
    cp[i].w = (W + Comps[i].Dx - 1) / Comps[i].Dx, cp[i].h = (H + Comps[i].Dy - 1) / Comps[i].Dy;
    cp[i].prec = Comps[i].Prec, cp[i].sgnd = Comps[i].Signed;
  }
  opj_image_t* img = opj_image_create(uint32_t(cp.size()), cp.data(), Space);
  img->x1 = W, img->y1 = H;
  for (size_t i = 0; i < Comps.size(); i++)
    for (uint32_t y = 0; y < cp[i].h; y++)
      for (uint32_t x = 0; x < cp[i].w; x++) img->comps[i].data[y * cp[i].w + x] = Comps[i].Sample(x, y);
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = 2;
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  TSink out;
  opj_codec_t* codec = opj_create_compress(Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(s, &out, nullptr);
  opj_stream_set_write_function(s, WriteToSink);
  opj_stream_set_skip_function(s, SkipSink);
  opj_stream_set_seek_function(s, SeekSink);
  const bool ok = opj_setup_encoder(codec, &p, img) && opj_start_compress(codec, img, s) && opj_encode(codec, s) &&
                  opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  if (!ok) throw std::runtime_error("the test encoder failed");
  return out.Bytes;
}

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
};

void Read(TRead& R, const std::vector<uint8_t>& Bytes, bool ParamsOnly = false) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  IEReadJ2000Stream(&s, &R.Bitmap, R.Params, p, ParamsOnly);
}

std::string Rgb(TIEBitmap& B, int X, int Y) {
  const TIEColorTripleRec c = B.GetPixelAsRGB(X, Y);
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

TEST(J2000Reader, FileAndCodeStreamReadAlike) {
  auto pattern = [](int k) { return [k](uint32_t x, uint32_t y) { return int32_t((x * 37 + y * 11 + k * 90) & 255); }; };
  const std::vector<TComp> comps = {{1, 1, 8, false, pattern(0)}, {1, 1, 8, false, pattern(1)},
                                    {1, 1, 8, false, pattern(2)}};
  TRead a, b;
  Read(a, Encode(23, 9, comps, OPJ_CLRSPC_SRGB, true));
  Read(b, Encode(23, 9, comps, OPJ_CLRSPC_SRGB, false));
  ASSERT_FALSE(a.Aborting);
  ASSERT_FALSE(b.Aborting);
  ASSERT_EQ(a.Bitmap.PixelFormat(), ie24RGB);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 23; x++) {
      ASSERT_EQ(Rgb(a.Bitmap, x, y), Rgb(b.Bitmap, x, y));
      const std::string want = std::to_string(pattern(0)(x, y)) + "," + std::to_string(pattern(1)(x, y)) + "," +
                               std::to_string(pattern(2)(x, y));
      ASSERT_EQ(Rgb(a.Bitmap, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(a.Params.SamplesPerPixel, 3);
  EXPECT_EQ(a.Params.BitsPerSample, 8);
}

// Precision, sign and colour space of one or three components: the
// 8-bit value of pixel (x, y) expected from the samples.
TEST(J2000Reader, PrecisionSignAndSpaces) {
  struct Case {
    const char* Name;
    uint32_t Prec;
    bool Signed;
    int Comps;
    OPJ_COLOR_SPACE Space;
    bool Jp2;
    int WantBits, WantSamples;
    TIEPixelFormat WantFormat;
  } cases[] = {
      {"12-bit grey keeps the top 8 bits", 12, false, 1, OPJ_CLRSPC_GRAY, true, 12, 1, ie24RGB},
      {"4-bit grey moves up", 4, false, 1, OPJ_CLRSPC_GRAY, true, 4, 1, ie24RGB},
      {"1-bit grey is bilevel", 1, false, 1, OPJ_CLRSPC_GRAY, true, 1, 1, ie1g},
      {"signed 8-bit moves up by 128", 8, true, 1, OPJ_CLRSPC_GRAY, false, 8, 1, ie24RGB},
      {"16-bit RGB", 16, false, 3, OPJ_CLRSPC_SRGB, true, 16, 3, ie24RGB},
      {"a bare stream of three is RGB", 9, false, 3, OPJ_CLRSPC_UNSPECIFIED, false, 9, 3, ie24RGB},
      {"a bare stream of two is grey", 8, false, 2, OPJ_CLRSPC_UNSPECIFIED, false, 8, 1, ie24RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t top = int32_t((int64_t(1) << c.Prec) - 1);
    auto sample = [&](int k) {
      return [&, k](uint32_t x, uint32_t y) {
        int64_t v = (int64_t(x * 977 + y * 131 + uint32_t(k) * 4099) * 7) % (int64_t(top) + 1);
        if (c.Signed) v -= int64_t(1) << (c.Prec - 1);
        return int32_t(v);
      };
    };
    std::vector<TComp> comps;
    for (int k = 0; k < c.Comps; k++) comps.push_back({1, 1, c.Prec, c.Signed, sample(k)});
    TRead r;
    Read(r, Encode(13, 7, comps, c.Space, c.Jp2));
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Params.BitsPerSample, c.WantBits);
    EXPECT_EQ(r.Params.SamplesPerPixel, c.WantSamples);
    ASSERT_EQ(r.Bitmap.PixelFormat(), c.WantFormat);
    auto reduce = [&](int k, uint32_t x, uint32_t y) {
      int64_t v = sample(k)(x, y);
      if (c.Signed) v += int64_t(1) << (c.Prec - 1);
      return int((uint64_t(v) << (32 - c.Prec) & 0xFFFFFFFFu) >> 24);
    };
    for (uint32_t y = 0; y < 7; y++)
      for (uint32_t x = 0; x < 13; x++) {
        const TIEColorTripleRec px = r.Bitmap.GetPixelAsRGB(int(x), int(y));
        const int wr = reduce(0, x, y);
        const int wg = c.WantSamples == 3 ? reduce(1, x, y) : wr, wb = c.WantSamples == 3 ? reduce(2, x, y) : wr;
        if (c.WantFormat == ie1g) {
          ASSERT_EQ(px.rgbtRed, wr ? 255 : 0) << x << "," << y;
          continue;
        }
        ASSERT_EQ(px.rgbtRed, wr) << x << "," << y;
        ASSERT_EQ(px.rgbtGreen, wg) << x << "," << y;
        ASSERT_EQ(px.rgbtBlue, wb) << x << "," << y;
      }
  }
}

// Chroma at half size each way covers a 2 x 2 block; the YCbCr tables turn
// it into RGB.
TEST(J2000Reader, SubsampledYCbCr) {
  const uint32_t w = 9, h = 5;
  auto luma = [](uint32_t x, uint32_t y) { return int32_t(40 + x * 20 + y * 3); };
  auto cb = [](uint32_t x, uint32_t y) { return int32_t(100 + x * 30 + y * 17); };
  auto cr = [](uint32_t x, uint32_t y) { return int32_t(200 - x * 25 - y * 9); };
  TRead r;
  Read(r, Encode(w, h, {{1, 1, 8, false, luma}, {2, 2, 8, false, cb}, {2, 2, 8, false, cr}}, OPJ_CLRSPC_SYCC, true));
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.Width(), int(w));
  ASSERT_EQ(r.Bitmap.Height(), int(h));
  const TIEJ2000YCbCrTables& t = IEJ2000YCbCr();
  EXPECT_EQ(t.CrR[255], 178);  // 1.402 * 127
  EXPECT_EQ(t.CbG[0], 44);     // -(-0.344136 * 128)
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const int Y = luma(x, y), b = cb(x / 2, y / 2), rr = cr(x / 2, y / 2);
      const std::string want = std::to_string(clamp(Y + t.CrR[rr])) + "," +
                               std::to_string(clamp(Y + t.CbG[b] + t.CrG[rr])) + "," +
                               std::to_string(clamp(Y + t.CbB[b]));
      ASSERT_EQ(Rgb(r.Bitmap, int(x), int(y)), want) << x << "," << y;
    }
}

// The loop that lays out 8-bit components needing no mapping: each sample
// clamped to 0..255, the pixel written blue, green, red. The AVX2 loop gives
// the plain loop's bytes for every length (its sixteen-pixel steps and the
// rest after them) and for samples far beyond either end of the byte range.
TEST(J2000Reader, SamplesToBGRClampsAndVectorMatchesPlain) {
  struct Case {
    int32_t R, G, B;
    uint8_t Want[3];
  } cases[] = {
      {0, 128, 255, {255, 128, 0}},
      {-1, 256, 300, {255, 255, 0}},
      {INT32_MIN, INT32_MAX, 7, {7, 255, 0}},
      {200, -70000, 65536 + 7, {255, 0, 200}},
  };
  for (const Case& c : cases) {
    uint8_t d[3] = {1, 2, 3};
    IEJ2000SamplesToBGRPlain(&c.R, &c.G, &c.B, d, 1);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 3), std::vector<uint8_t>(c.Want, c.Want + 3)) << c.R << " " << c.G << " " << c.B;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const int32_t extremes[] = {INT32_MIN, -70000, -32769, -32768, -256, -1, 0, 1, 127, 128, 254, 255, 256, 32767,
                              32768, 65535, 65536, 70000, INT32_MAX};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (size_t n = 0; n <= 70; n++) {
    std::vector<int32_t> planes[3];
    for (auto& p : planes)
      for (size_t i = 0; i < n; i++) {
        const uint32_t v = next();
        p.push_back(v % 4 == 0 ? extremes[(v >> 8) % std::size(extremes)] : int32_t((v >> 8) % 256));
      }
    // One byte past the pixels on each side shows a write out of place.
    std::vector<uint8_t> plain(3 * n + 2, 0xA5), vector(3 * n + 2, 0xA5);
    IEJ2000SamplesToBGRPlain(planes[0].data(), planes[1].data(), planes[2].data(), plain.data() + 1, n);
    IEJ2000SamplesToBGRAvx2(planes[0].data(), planes[1].data(), planes[2].data(), vector.data() + 1, n);
    ASSERT_EQ(vector, plain) << n << " pixels";
  }
#endif
}

// Streams the filter refuses: each sets the flag and allocates nothing.
// A JP2 file around a code stream, with a "colr" box saying how its colours
// are to be read (its body: method, precedence, approximation, then the enumerated space or
// the profile).
std::vector<uint8_t> Jp2Around(const std::vector<uint8_t>& CodeStream, uint32_t W, uint32_t H, uint16_t Comps,
                               const std::vector<uint8_t>& Colr) {
  auto be32 = [](std::vector<uint8_t>& B, uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) B.push_back(uint8_t(V >> s));
  };
  auto box = [&](const char* Type, const std::vector<uint8_t>& Body) {
    std::vector<uint8_t> b;
    be32(b, uint32_t(8 + Body.size()));
    b.insert(b.end(), Type, Type + 4);
    b.insert(b.end(), Body.begin(), Body.end());
    return b;
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, H);
  be32(ihdr, W);
  ihdr.insert(ihdr.end(), {uint8_t(Comps >> 8), uint8_t(Comps), 7, 7, 0, 0});
  std::vector<uint8_t> header = box("ihdr", ihdr), colr = box("colr", Colr);
  header.insert(header.end(), colr.begin(), colr.end());
  std::vector<uint8_t> f = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  for (const auto& b : {box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), box("jp2h", header),
                        box("jp2c", CodeStream)})
    f.insert(f.end(), b.begin(), b.end());
  return f;
}

// ROMM-RGB (its primaries, D50, gamma 1.8) and its grey version, as
// restricted ICC profiles.
std::vector<uint8_t> RommProfile(bool Grey) {
  const cmsCIExyY d50 = {0.3457, 0.3585, 1.0};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE p;
  if (Grey) {
    p = cmsCreateGrayProfile(&d50, gamma);
  } else {
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    p = cmsCreateRGBProfile(&d50, &primaries, curves);
  }
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  cmsFreeToneCurve(gamma);
  return bytes;
}

// How JP2 files describe their colours: a restricted ICC profile is applied
// (the pictures then agree with opj_decompress, which applies it too, within
// the rounding of an 8-bit transform) and kept in the parameters; an
// enumerated space that has no mapping here is refused.
TEST(J2000Reader, ColourBoxesApplyProfilesAndRefuseUnknownSpaces) {
  auto pattern = [](int k) { return [k](uint32_t x, uint32_t y) { return int32_t((x * 29 + y * 13 + k * 70) & 255); }; };
  const std::vector<TComp> rgb = {{1, 1, 8, false, pattern(0)}, {1, 1, 8, false, pattern(1)},
                                  {1, 1, 8, false, pattern(2)}};
  const std::vector<TComp> grey = {{1, 1, 8, false, pattern(0)}};
  auto withProfile = [](const std::vector<uint8_t>& Icc) {
    std::vector<uint8_t> c = {2, 0, 0};
    c.insert(c.end(), Icc.begin(), Icc.end());
    return c;
  };
  auto enumerated = [](uint8_t Space) { return std::vector<uint8_t>{1, 0, 0, 0, 0, 0, Space}; };
  const struct {
    const char* Name;
    std::vector<TComp> Comps;
    std::vector<uint8_t> Colr;
    bool Refused, Profile;
  } cases[] = {
      {"ROMM-RGB profile", rgb, withProfile(RommProfile(false)), false, true},
      {"ROMM grey profile", grey, withProfile(RommProfile(true)), false, true},
      {"enumerated sRGB", rgb, enumerated(16), false, false},
      {"enumerated grey", grey, enumerated(17), false, false},
      {"enumerated e-sRGB", rgb, enumerated(20), true, false},
      {"enumerated ROMM-RGB", rgb, enumerated(21), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint16_t n = uint16_t(c.Comps.size());
    const std::vector<uint8_t> file = Jp2Around(Encode(17, 11, c.Comps, OPJ_CLRSPC_UNSPECIFIED, false), 17, 11, n, c.Colr);
    TRead r;
    Read(r, file);
    EXPECT_EQ(r.Aborting, c.Refused);
    if (c.Refused) continue;
    EXPECT_EQ(r.Params.HasInputICCProfile() && r.Params.GetInputICCProfile()->RawLength() > 0, c.Profile);
    if (c.Profile) {
      EXPECT_TRUE(r.Params.GetInputICCProfile()->Applied());
    }
    const TTestFile pathFile("colr.jp2", std::string(file.begin(), file.end()));
    const std::string& path = pathFile.Path();
    std::string why;
    const auto peer = vtest::PeerDecode("opj_decompress", path, &why);
    ASSERT_TRUE(peer) << why;
    const vtest::ImageDiff d = vtest::CompareImages(IEBitmapToRgba(r.Bitmap), *peer, c.Profile ? 2 : 0);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
  }
}

TEST(J2000Reader, RefusedStreams) {
  auto flat = [](uint32_t, uint32_t) { return 0; };
  // A code stream whose image and tile size claim 60000 x 60000 in a few
  // dozen bytes: refused from the header, before the decoder allocates.
  std::vector<uint8_t> huge = Encode(16, 16, {{1, 1, 8, false, flat}}, OPJ_CLRSPC_GRAY, false);
  auto put32 = [&](size_t at, uint32_t v) {
    huge[at] = uint8_t(v >> 24), huge[at + 1] = uint8_t(v >> 16), huge[at + 2] = uint8_t(v >> 8),
    huge[at + 3] = uint8_t(v);
  };
  // SIZ: marker 4, Lsiz 2, Rsiz 2, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
  put32(8, 60000), put32(12, 60000), put32(24, 60000), put32(28, 60000);
  // A JP2 file whose colour box names another enumerated space.
  auto withSpace = [&](uint32_t Enumcs) {
    std::vector<uint8_t> f = Encode(4, 4, {{1, 1, 8, false, flat}, {1, 1, 8, false, flat}, {1, 1, 8, false, flat},
                                           {1, 1, 8, false, flat}},
                                    OPJ_CLRSPC_SRGB, true);
    for (size_t i = 0; i + 11 < f.size(); i++)
      if (std::memcmp(&f[i], "colr", 4) == 0 && f[i + 4] == 1) {
        f[i + 7] = uint8_t(Enumcs >> 24), f[i + 8] = uint8_t(Enumcs >> 16), f[i + 9] = uint8_t(Enumcs >> 8),
        f[i + 10] = uint8_t(Enumcs);
        return f;
      }
    ADD_FAILURE() << "no colour box";
    return f;
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"too large for its bytes", huge},
      {"CMYK", withSpace(12)},
      {"e-sYCC", withSpace(24)},
      {"not JPEG 2000", std::vector<uint8_t>(64, 0x41)},
      {"cut after the header", std::vector<uint8_t>(huge.begin(), huge.begin() + 60)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    Read(r, c.Bytes);
    EXPECT_TRUE(r.Aborting);
    EXPECT_EQ(int64_t(r.Bitmap.Width()) * r.Bitmap.Height(), 0);
  }
  // The size is refused from the header alone, before any decoding.
  TRead params;
  Read(params, huge, true);
  EXPECT_TRUE(params.Aborting);
}

// ---------------------------------------------------------------------------
// Writer

// The samples opj_decompress gives for a file we wrote: PNM at the file's
// precision, with the maxval.
struct TPnm {
  int W = 0, H = 0, Depth = 0, MaxVal = 0;
  std::vector<int> S;
};

TPnm PeerSamples(const std::vector<uint8_t>& Bytes, bool Jp2, const std::string& Name) {
  const std::string in = ImagelibTestTempDir() + Name + (Jp2 ? ".jp2" : ".j2k");
  const std::string out = ImagelibTestTempDir() + Name + ".pnm";
  std::filesystem::create_directories(ImagelibTestTempDir());
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  const vtest::CommandResult r = vtest::RunCommand("opj_decompress -i '" + in + "' -o '" + out + "'", 30000);
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  std::vector<uint8_t> b;
  try {
    b = vtest::ReadFileBytes(out);
  } catch (...) {
    return {};
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  // Header tokens, "#" comments to the end of their line.
  size_t at = 0;
  auto token = [&]() {
    std::string t;
    while (at < b.size()) {
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n') at++;
      } else if (std::isspace(b[at])) {
        if (!t.empty()) break;
        at++;
      } else {
        t += char(b[at++]);
      }
    }
    return t;
  };
  TPnm p;
  const std::string magic = token();
  p.W = std::atoi(token().c_str());
  p.H = std::atoi(token().c_str());
  p.MaxVal = std::atoi(token().c_str());
  at++;  // the one blank after the header
  p.Depth = magic == "P6" ? 3 : 1;
  const bool wide = p.MaxVal > 255;
  for (size_t i = 0; i < size_t(p.W) * p.H * p.Depth && at + (wide ? 1 : 0) < b.size(); i++) {
    p.S.push_back(wide ? (b[at] << 8 | b[at + 1]) : b[at]);
    at += wide ? 2 : 1;
  }
  return p;
}

void FillGradient(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++) {
    uint8_t* row = static_cast<uint8_t*>(B.Scanline(y));
    for (int x = 0; x < W; x++) {
      row[3 * x] = uint8_t(x * 9 + y);
      row[3 * x + 1] = uint8_t(y * 13 + 40);
      row[3 * x + 2] = uint8_t((x ^ y) * 21);
    }
  }
}

std::vector<uint8_t> Write(TIEBitmap& B, TIOParamsVals& Params, int Format, bool* Aborting = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteJ2000Stream(&s, &B, Params, p, Format);
  if (Aborting) *Aborting = aborting;
  else { EXPECT_FALSE(aborting); }
  const uint8_t* m = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(m, m + s.Size());
}

// Lossless files at every precision decode in the peer to exactly
// Round(value / 255 * (2^bits - 1)); JP2 and J2K both, grey and RGB.
TEST(J2000Writer, LosslessAtEveryPrecisionReadsBackInThePeer) {
  TIEBitmap b;
  FillGradient(b, 17, 11);
  for (int format = 0; format < 2; format++)
    for (int space = 0; space < 2; space++)
      for (int bits : {1, 2, 5, 8, 12, 16}) {
        SCOPED_TRACE("format " + std::to_string(format) + " space " + std::to_string(space) + " bits " +
                     std::to_string(bits));
        TIOParamsVals params(nullptr);
        params.BitsPerSample = bits;
        params.J2000ColorSpace = uint8_t(space);
        const std::vector<uint8_t> bytes = Write(b, params, format);
        ASSERT_EQ(format == 0, [&] {
          TIEMemStream m(bytes.data(), int32_t(bytes.size()));
          return IEIsJP2Stream(&m);
        }());
        const TPnm p = PeerSamples(bytes, format == 0, "w" + std::to_string(format) + std::to_string(bits));
        ASSERT_EQ(p.W, 17);
        ASSERT_EQ(p.H, 11);
        ASSERT_EQ(p.MaxVal, (1 << bits) - 1);
        ASSERT_EQ(p.Depth, space == 0 ? 1 : 3);
        const double m = (1 << bits) - 1;
        for (int y = 0; y < 11; y++)
          for (int x = 0; x < 17; x++) {
            const TIEColorTripleRec c = b.GetPixelAsRGB(x, y);
            const size_t at = (size_t(y) * 17 + size_t(x)) * size_t(p.Depth);
            if (space == 0) {
              const int grey = (c.rgbtRed * 21 + c.rgbtGreen * 71 + c.rgbtBlue * 8) / 100;
              ASSERT_EQ(p.S[at], int(std::lround(grey / 255.0 * m))) << x << "," << y;
            } else {
              ASSERT_EQ(p.S[at], int(std::lround(c.rgbtRed / 255.0 * m))) << x << "," << y;
              ASSERT_EQ(p.S[at + 1], int(std::lround(c.rgbtGreen / 255.0 * m)));
              ASSERT_EQ(p.S[at + 2], int(std::lround(c.rgbtBlue / 255.0 * m)));
            }
          }
      }
}

// The progression byte of the coding-style marker (COD, 0xFF52): after the
// marker's length and Scod.
int Progression(const std::vector<uint8_t>& Bytes) {
  for (size_t i = 0; i + 6 < Bytes.size(); i++)
    if (Bytes[i] == 0xFF && Bytes[i + 1] == 0x52) return Bytes[i + 5];
  return -1;
}

TEST(J2000Writer, RateAndProgression) {
  TIEBitmap b;
  b.Allocate(96, 64, ie24RGB);
  TestRng rng(7);
  for (int y = 0; y < 64; y++) {
    uint8_t* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < 96 * 3; x++) row[x] = uint8_t(x + y + (rng.Byte() & 15));
  }
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  const size_t lossless = Write(b, params, 1).size();
  params.J2000Rate = 0.1;
  params.J2000Progression = 1;
  const std::vector<uint8_t> lossy = Write(b, params, 1);
  EXPECT_EQ(Progression(lossy), 1);  // RLCP
  // About a tenth of the raw samples, and far below the lossless size.
  EXPECT_LE(lossy.size(), size_t(96 * 64 * 3 / 10 + 200));
  EXPECT_LT(lossy.size(), lossless / 2);
  params.J2000Progression = 0;
  EXPECT_EQ(Progression(Write(b, params, 1)), 0);  // LRCP
  // The lossy picture is still the picture.
  TRead r;
  Read(r, lossy);
  ASSERT_FALSE(r.Aborting);
  int64_t err = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 96; x++) {
      const TIEColorTripleRec a = b.GetPixelAsRGB(x, y), c = r.Bitmap.GetPixelAsRGB(x, y);
      err += std::abs(a.rgbtRed - c.rgbtRed) + std::abs(a.rgbtGreen - c.rgbtGreen) + std::abs(a.rgbtBlue - c.rgbtBlue);
    }
  EXPECT_LT(double(err) / (96 * 64 * 3), 12.0);
}

TEST(J2000Writer, OptionTextUsesAPointInAnyLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string keep = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  TIOParamsVals params(nullptr);
  params.J2000Rate = 0.05;
  params.J2000Progression = 1;
  EXPECT_EQ(IEJ2000Options(params), "rate=0.05 prg=rlcp");
  params.J2000Rate = 1;
  params.J2000Progression = 0;
  EXPECT_EQ(IEJ2000Options(params), "rate=1 prg=lrcp");
  params.J2000Progression = 7;
  EXPECT_EQ(IEJ2000Options(params), "rate=1");
  std::setlocale(LC_NUMERIC, keep.c_str());
}

TEST(J2000Writer, BilevelAndRefusals) {
  TIEBitmap bw;
  bw.Allocate(10, 3, ie1g);
  for (int y = 0; y < 3; y++) static_cast<uint8_t*>(bw.Scanline(y))[0] = 0xA5, static_cast<uint8_t*>(bw.Scanline(y))[1] = 0x40;
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.J2000ColorSpace = 1;
  const std::vector<uint8_t> bytes = Write(bw, params, 0);
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.J2000ColorSpace, 0);
  TRead r;
  Read(r, bytes);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 10; x++)
      EXPECT_EQ(r.Bitmap.GetPixelAsRGB(x, y).rgbtRed, ((x < 8 ? 0xA5 >> (7 - x) : 0x40 >> (15 - x)) & 1) ? 255 : 0);

  // A colour space the writer does not know, and a stream that takes only
  // 100 bytes: both set the flag.
  TIEBitmap rgb;
  FillGradient(rgb, 40, 40);
  TIOParamsVals p3(nullptr);
  p3.J2000ColorSpace = 3;
  bool aborting = false;
  EXPECT_TRUE(Write(rgb, p3, 0, &aborting).empty());
  EXPECT_TRUE(aborting);
  class TShort : public TMemoryStream {
   public:
    int64_t Write(const void* Buffer, int64_t Count) override {
      return TMemoryStream::Write(Buffer, std::max<int64_t>(0, std::min<int64_t>(Count, 100 - Size())));
    }
  } s;
  TIOParamsVals p8(nullptr);
  p8.BitsPerSample = 8;
  aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteJ2000Stream(&s, &rgb, p8, p, 1);
  EXPECT_TRUE(aborting);
}

// Through the component: a file saved as JP2 and as J2K loads by content,
// FileType being that of the operation called.
TEST(J2000Component, SaveAndLoadBothKinds) {
  std::filesystem::create_directories(ImagelibTestTempDir());
  TIEBitmap src;
  FillGradient(src, 30, 20);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&src);
  io.Params()->BitsPerSample = 8;
  const std::string jp2 = ImagelibTestTempDir() + "c.jp2", j2k = ImagelibTestTempDir() + "c.j2k";
  io.SaveToFile(jp2);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefJ2000);
  io.SaveToFile(j2k);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefJ2000Stream);
  for (const std::string& f : {jp2, j2k}) {
    TIEBitmap dst;
    TPictorIO in(nullptr);
    in.SetAttachedIEBitmap(&dst);
    in.LoadFromFileJ2K(f);
    ASSERT_FALSE(in.Aborting) << f;
    EXPECT_EQ(in.Params()->FileType, iefJ2000Stream);
    EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(src), IEBitmapToRgba(dst)).MaxChannelDiff, 0) << f;
  }
  std::remove(jp2.c_str());
  std::remove(j2k.c_str());
}

}  // namespace j2k_test_cpp
