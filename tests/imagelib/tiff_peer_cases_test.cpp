// TIFF layouts that public files hold, each built here with libtiff and read
// by our reader beside ImageMagick: the reader either matches the peer,
// keeps its own rule where that rule is the difference (checked against the
// rule itself), or refuses the page with the abort flag.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/tiff_fixture.h"
#include "tests/imagelib/tiff_psd_peer.h"
#include "tests/support/Corpus.h"
#include "tests/support/JpegCompress.h"
#include "tests/support/Process.h"

// After the platform headers: libjpeg defines TRUE and FALSE as macros only
// when they are not yet defined, and the platform declares them as constants.
#include <jpeglib.h>

namespace tiff_peer_cases_test_cpp {

// The page to write: its tags and how its sample values are made.
struct TLayout {
  uint16_t Bits = 8, Samples = 1, Photometric = PHOTOMETRIC_MINISBLACK, Compression = COMPRESSION_NONE;
  uint16_t Predictor = 1, Planar = PLANARCONFIG_CONTIG, FillOrder = FILLORDER_MSB2LSB, SampleFormat = 1;
  std::vector<uint16_t> Extra;  // ExtraSamples values
  uint32_t Tile = 0;            // tile side; 0 for strips
  bool JpegRgb = false;         // photometric YCbCr fed as RGB (the JPEG codec converts)
  uint32_t Width = 37, Height = 21;
  // Sample s of pixel (x, y) when set; ramps over the whole range otherwise.
  std::function<uint32_t(uint32_t x, uint32_t y, uint32_t s)> Value = {};
};

std::string Folder() {
  const char* fileBacked = std::getenv("VELMORA_IMAGELIB_FILE_BACKED");
  const std::string dir = std::string(VELMORA_BUILD_DIR) +
                          (fileBacked && *fileBacked == '1' ? "/tiff_peer_cases_fb/" : "/tiff_peer_cases/");
  std::filesystem::create_directories(dir);
  return dir;
}

// Sample s of pixel (x, y): ramps in both directions with a little noise,
// over the whole range of the depth. With associated alpha the colours are
// premultiplied by the last sample, as the file's rule asks.
uint32_t SampleValue(const TLayout& L, uint32_t x, uint32_t y, uint32_t s) {
  if (L.Value) return L.Value(x, y, s);
  const uint32_t max = L.Bits >= 32 ? 0xFFFFFFFFu : (1u << L.Bits) - 1;
  auto raw = [&](uint32_t k) {
    const uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (k * 977u);
    const double t = (double(x) / std::max(1u, L.Width - 1) + double(y) / std::max(1u, L.Height - 1) * 0.5 +
                      double(k) * 0.3);
    const double f = std::fmod(t, 1.0);
    return uint32_t(std::lround(f * max)) ^ (h & 1);
  };
  const bool associated = !L.Extra.empty() && L.Extra[0] == EXTRASAMPLE_ASSOCALPHA;
  if (associated && s + 1 < L.Samples) {
    const uint32_t a = raw(L.Samples - 1);
    return uint32_t((uint64_t(raw(s)) * a + max / 2) / max);
  }
  return raw(s) & max;
}

// Writes the page with libtiff; false when libtiff does not take the layout.
bool WriteTiff(const std::string& Path, const TLayout& L) {
  TIFF* t = TIFFOpen(Path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, L.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, L.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, L.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.Samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, L.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, L.Planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, L.Compression);
  TIFFSetField(t, TIFFTAG_FILLORDER, L.FillOrder);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, L.SampleFormat);
  if (L.Predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, L.Predictor);
  if (!L.Extra.empty()) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(L.Extra.size()), L.Extra.data());
  if (L.Photometric == PHOTOMETRIC_PALETTE) {
    // Every entry a colour of its own.
    const size_t n = size_t(1) << L.Bits;
    std::vector<uint16_t> r(n), g(n), b(n);
    for (size_t i = 0; i < n; i++)
      r[i] = uint16_t(i * 257), g[i] = uint16_t((255 - i) * 257), b[i] = uint16_t((i * 77 % 256) * 257);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (L.Compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    if (L.JpegRgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const bool planar = L.Planar == PLANARCONFIG_SEPARATE;
  const uint32_t spp = planar ? 1 : L.Samples;
  const uint32_t planes = planar ? L.Samples : 1;
  auto pack = [&](uint32_t x0, uint32_t y, uint32_t w, uint32_t plane, std::vector<uint8_t>& out, size_t at) {
    for (uint32_t x = 0; x < w; x++)
      for (uint32_t k = 0; k < spp; k++) {
        const uint32_t s = planar ? plane : k;
        const uint32_t v = x0 + x < L.Width && y < L.Height ? SampleValue(L, x0 + x, y, s) : 0;
        const uint64_t bit = (uint64_t(x) * spp + k) * L.Bits;
        if (L.Bits == 16) {
          std::memcpy(&out[at + size_t(bit / 8)], &v, 2);  // host order; libtiff swaps as needed
        } else {
          for (uint32_t b = 0; b < L.Bits; b++)
            if ((v >> (L.Bits - 1 - b)) & 1) out[at + size_t((bit + b) / 8)] |= uint8_t(0x80 >> ((bit + b) % 8));
        }
      }
  };
  bool ok = true;
  if (L.Tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, L.Tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, L.Tile);
    const size_t rowBytes = (size_t(L.Tile) * spp * L.Bits + 7) / 8;
    for (uint32_t plane = 0; plane < planes && ok; plane++)
      for (uint32_t y0 = 0; y0 < L.Height && ok; y0 += L.Tile)
        for (uint32_t x0 = 0; x0 < L.Width && ok; x0 += L.Tile) {
          std::vector<uint8_t> tile(rowBytes * L.Tile, 0);
          for (uint32_t r = 0; r < L.Tile; r++) pack(x0, y0 + r, L.Tile, plane, tile, r * rowBytes);
          ok = TIFFWriteTile(t, tile.data(), x0, y0, 0, uint16_t(plane)) >= 0;
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, L.Compression == COMPRESSION_JPEG ? 16u : 5u);
    const size_t rowBytes = (size_t(L.Width) * spp * L.Bits + 7) / 8;
    for (uint32_t plane = 0; plane < planes && ok; plane++)
      for (uint32_t y = 0; y < L.Height && ok; y++) {
        std::vector<uint8_t> row(rowBytes, 0);
        pack(0, y, L.Width, plane, row, 0);
        ok = TIFFWriteScanline(t, row.data(), y, uint16_t(plane)) >= 0;
      }
  }
  TIFFClose(t);
  return ok;
}

struct TOurs {
  bool Aborting = false;
  TIEPixelFormat Format = ieNone;
  vtest::RgbaImage Image;
};

// Our reader on the file, the mask (when one is made) as alpha.
TOurs ReadOurs(const std::string& Path, bool Native = false) {
  const std::vector<uint8_t> bytes = vtest::ReadFileBytes(Path);
  TIEMemStream s(bytes.data(), int32_t(bytes.size()));
  TIEBitmap bitmap;
  TIOParamsVals params(nullptr);
  params.NativePixelFormat = Native;
  TIEMask* mask = nullptr;
  TOurs o;
  TIEProgressRec p;
  p.Aborting = &o.Aborting;
  int32_t pages = 0;
  // A Deflate strip that zlib rejects raises out of the reader: a refusal
  // as well.
  try {
    IEReadTIFFStream(&bitmap, &s, pages, &params, p, false, mask, false, false, false);
  } catch (const std::exception&) {
    o.Aborting = true;
  }
  o.Format = bitmap.PixelFormat();
  if (!o.Aborting) {
    o.Image = IEBitmapToRgba(bitmap);
    if (mask)
      for (int y = 0; y < o.Image.Height; y++)
        for (int x = 0; x < o.Image.Width; x++) o.Image.Pixel(x, y)[3] = mask->GetPixel(x, y);
  }
  delete mask;
  return o;
}

int Difference(const vtest::RgbaImage& A, const vtest::RgbaImage& B, bool Alpha = true) {
  if (A.Width != B.Width || A.Height != B.Height) return 1000;
  int worst = 0;
  for (size_t i = 0; i < A.Pixels.size(); i++)
    if (Alpha || i % 4 != 3) worst = std::max(worst, std::abs(A.Pixels[i] - B.Pixels[i]));
  return worst;
}

std::string Describe(const TLayout& L) {
  char b[200];
  std::snprintf(b, sizeof b, "B%u S%u P%u C%u pred%u planar%u fill%u fmt%u extra%d tile%u", L.Bits, L.Samples,
                L.Photometric, L.Compression, L.Predictor, L.Planar, L.FillOrder, L.SampleFormat,
                L.Extra.empty() ? -1 : L.Extra[0], L.Tile);
  return b;
}

bool HavePeer() { return vtest::HaveProgram("convert-im6.q16"); }

// What a case expects of our reader.
enum class TWant {
  Match,    // the same picture as ImageMagick, within Tolerance
  Refused,  // the abort flag
  Rule,     // our own rule, checked by Check against the samples written
};

struct TCase {
  const char* Name;
  TLayout Layout;
  TWant Want;
  int Tolerance = 0;
  bool Native = false;
  // For TWant::Rule: checks our picture (and may compare with the peer's).
  std::function<void(const TLayout&, const vtest::RgbaImage& Ours, const vtest::RgbaImage* Peer)> Check = {};
};

TLayout Grey(uint16_t Bits, uint16_t Photometric, uint16_t Fill, uint16_t Compression = COMPRESSION_NONE) {
  TLayout l;
  l.Bits = Bits, l.Photometric = Photometric, l.FillOrder = Fill, l.Compression = Compression;
  return l;
}

TLayout Rgb(uint16_t Bits, uint16_t Samples, std::vector<uint16_t> Extra, uint16_t Compression = COMPRESSION_NONE,
            uint16_t Predictor = 1) {
  TLayout l;
  l.Bits = Bits, l.Samples = Samples, l.Photometric = PHOTOMETRIC_RGB, l.Extra = std::move(Extra);
  l.Compression = Compression, l.Predictor = Predictor;
  return l;
}

// A CMYK page with the horizontal predictor, in Deflate strips.
TLayout CmykPredicted() {
  TLayout l = Rgb(8, 4, {}, COMPRESSION_ADOBE_DEFLATE, 2);
  l.Photometric = PHOTOMETRIC_SEPARATED;
  return l;
}

void RunCases(const std::vector<TCase>& Cases) {
  const std::string dir = Folder();
  // Each case in a function of its own: a failed assertion ends that case
  // only.
  for (const TCase& c : Cases) [&] {
    SCOPED_TRACE(std::string(c.Name) + " (" + Describe(c.Layout) + ")");
    const std::string path = dir + c.Name + ".tif";
    ASSERT_TRUE(WriteTiff(path, c.Layout)) << "libtiff did not write the layout";
    const TOurs ours = ReadOurs(path, c.Native);
    const auto peer = tiff_psd_peer::ImageMagickSrgb(path);
    const std::string why = "ImageMagick did not read the file";
    switch (c.Want) {
      case TWant::Refused:
        EXPECT_TRUE(ours.Aborting) << "a layout the reader does not place was read";
        break;
      case TWant::Match:
        ASSERT_FALSE(ours.Aborting);
        ASSERT_TRUE(peer) << why;
        EXPECT_LE(Difference(ours.Image, *peer), c.Tolerance);
        break;
      case TWant::Rule:
        ASSERT_FALSE(ours.Aborting);
        c.Check(c.Layout, ours.Image, peer ? &*peer : nullptr);
        break;
    }
  }();
}

}  // namespace tiff_peer_cases_test_cpp

using namespace tiff_peer_cases_test_cpp;

// Each class of page: its fixture, and what the reader must make of it.
TEST(TiffPeerCases, EveryClassAgainstThePeers) {
  if (!HavePeer()) GTEST_SKIP() << "no ImageMagick";
  // The colours of a page against the peer's, with the samples' own alpha:
  // ours premultiplied (the file's samples as stored), the peer's divided
  // out. AlphaKept: our mask holds the file's alpha, else every pixel is
  // opaque (16-bit pages leave the fourth value out).
  auto premultiplied = [](bool AlphaKept, int Tolerance) {
    return [AlphaKept, Tolerance](const TLayout&, const vtest::RgbaImage& Ours, const vtest::RgbaImage* Peer) {
      ASSERT_TRUE(Peer);
      int worst = 0, below = 0;
      for (int y = 0; y < Ours.Height; y++)
        for (int x = 0; x < Ours.Width; x++) {
          const uint8_t* o = Ours.Pixel(x, y);
          const uint8_t* p = Peer->Pixel(x, y);
          worst = std::max(worst, std::abs(o[3] - (AlphaKept ? p[3] : 255)));
          for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(o[c] - (p[c] * p[3] + 127) / 255));
          below += p[3] < 255;
        }
      EXPECT_LE(worst, Tolerance);
      EXPECT_GT(below, Ours.Width);  // the fixture has transparency to show
    };
  };
  // CIE L*a*b*: a* and b* are signed bytes. Our colours are the library's
  // conversion (white point D65) of the samples written; ImageMagick and
  // lcms2 take L*a*b* relative to D50, which moves saturated colours, so the
  // peer is held to nearly neutral pixels, where a sign read wrongly would
  // still show at once.
  auto lab = [](const TLayout& L, const vtest::RgbaImage& Ours, const vtest::RgbaImage* Peer) {
    ASSERT_TRUE(Peer);
    int worst = 0, worstNeutral = 0, neutral = 0;
    for (int y = 0; y < Ours.Height; y++)
      for (int x = 0; x < Ours.Width; x++) {
        const uint32_t lab = SampleValue(L, x, y, 0) | SampleValue(L, x, y, 1) << 8 | SampleValue(L, x, y, 2) << 16;
        const TIEColorTripleRec want = IECIELab2RGB(lab);
        const uint8_t* o = Ours.Pixel(x, y);
        worst = std::max({worst, std::abs(o[0] - want.rgbtRed), std::abs(o[1] - want.rgbtGreen),
                          std::abs(o[2] - want.rgbtBlue)});
        const int a = int8_t(SampleValue(L, x, y, 1)), b = int8_t(SampleValue(L, x, y, 2));
        if (std::abs(a) <= 6 && std::abs(b) <= 6) {
          neutral++;
          for (int c = 0; c < 3; c++) worstNeutral = std::max(worstNeutral, std::abs(o[c] - Peer->Pixel(x, y)[c]));
        }
      }
    EXPECT_EQ(worst, 0);
    if (L.Value) {
      EXPECT_GT(neutral, 10);
      EXPECT_LE(worstNeutral, 4);
    }
  };
  // 16-bit samples keep their high byte where ImageMagick rounds.
  auto highByte = [](const TLayout& L, const vtest::RgbaImage& Ours, const vtest::RgbaImage* Peer) {
    ASSERT_TRUE(Peer);
    // Signed 16-bit samples have their sign bit turned over, whatever the
    // photometric; ImageMagick does so for grey only.
    if (L.SampleFormat != 2 || L.Samples == 1) {
      EXPECT_LE(Difference(Ours, *Peer), 1);
    }
    const bool signedSamples = L.SampleFormat == 2, white = L.Photometric == PHOTOMETRIC_MINISWHITE;
    for (int y = 0; y < Ours.Height; y++)
      for (int x = 0; x < Ours.Width; x++)
        for (int c = 0; c < 3; c++) {
          uint32_t v = SampleValue(L, x, y, L.Samples == 1 ? 0 : c);
          const uint32_t top = L.Bits == 16 ? 0x8000 : 0x80, max = L.Bits == 16 ? 65535 : 255;
          if (signedSamples && L.Bits == 16) v ^= top;
          if (white) v = max - v;
          ASSERT_EQ(Ours.Pixel(x, y)[c], L.Bits == 16 ? v >> 8 : v) << x << "," << y;
        }
  };
  auto lab8 = [](bool Gamut) {
    TLayout l;
    l.Samples = 3, l.Photometric = PHOTOMETRIC_CIELAB;
    if (Gamut)
      l.Value = [](uint32_t x, uint32_t y, uint32_t s) -> uint32_t {
        if (s == 0) return 51 + (x * 5 + y * 3) % 179;
        // Every third row nearly neutral: a* and b* from -6 to 6.
        if (y % 3 == 0) return uint8_t(int8_t(int(x + s * 5) % 13 - 6));
        return uint8_t(int8_t(int(x * 7 + y * 13 + s * 29) % 81 - 40));
      };
    return l;
  };
  auto with = [](TLayout L, auto Change) {
    Change(L);
    return L;
  };
  const std::vector<TCase> cases = {
      // Least significant bit first (tiffcp -f lsb2msb): read bit-reversed.
      {"grey2_fill2", Grey(2, 1, FILLORDER_LSB2MSB), TWant::Match},
      {"grey4_fill2", Grey(4, 1, FILLORDER_LSB2MSB), TWant::Match},
      {"grey4_fill2_lzw", Grey(4, 1, FILLORDER_LSB2MSB, COMPRESSION_LZW), TWant::Match},
      {"grey8_fill2_deflate", Grey(8, 1, FILLORDER_LSB2MSB, COMPRESSION_ADOBE_DEFLATE), TWant::Match, 0, true},
      {"rgb8_fill2_packbits", with(Rgb(8, 3, {}, COMPRESSION_PACKBITS), [](TLayout& l) { l.FillOrder = 2; }),
       TWant::Match},
      // Min-is-white grey, whatever the pixel format.
      {"grey8_white_native", Grey(8, 0, 1), TWant::Match, 0, true},
      {"grey16_white_native", Grey(16, 0, 1), TWant::Rule, 0, true, highByte},
      // Signed 16-bit samples: the sign bit turned over, then the high byte.
      {"grey16_signed", with(Grey(16, 1, 1), [](TLayout& l) { l.SampleFormat = 2; }), TWant::Rule, 0, false,
       highByte},
      {"grey16_signed_native", with(Grey(16, 1, 1), [](TLayout& l) { l.SampleFormat = 2; }), TWant::Rule, 0, true,
       highByte},
      {"rgb16_signed_lzw_pred", with(Rgb(16, 3, {}, COMPRESSION_LZW, 2), [](TLayout& l) { l.SampleFormat = 2; }),
       TWant::Rule, 0, false, highByte},
      // Signed 8-bit samples: the stored byte, as every peer shows it.
      {"grey8_signed", with(Grey(8, 1, 1), [](TLayout& l) { l.SampleFormat = 2; }), TWant::Rule, 0, false, highByte},
      {"grey8_signed_native", with(Grey(8, 1, 1), [](TLayout& l) { l.SampleFormat = 2; }), TWant::Match, 0, true},
      {"rgb8_signed", with(Rgb(8, 3, {}), [](TLayout& l) { l.SampleFormat = 2; }), TWant::Match},
      // A palette with an extra sample: the sample is the alpha.
      {"palette8_alpha", with(Rgb(8, 2, {EXTRASAMPLE_UNASSALPHA}), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_PALETTE;
       }), TWant::Match},
      {"palette8_alpha_native", with(Rgb(8, 2, {EXTRASAMPLE_UNASSALPHA}), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_PALETTE;
       }), TWant::Match, 0, true},
      {"grey4_signed", with(Grey(4, 1, 1), [](TLayout& l) { l.SampleFormat = 2; }), TWant::Refused},
      // CIE L*a*b*.
      {"lab8", lab8(false), TWant::Rule, 0, false, lab},
      {"lab8_gamut", lab8(true), TWant::Rule, 0, false, lab},
      // Associated alpha: colours as stored, premultiplied.
      {"rgba8_assoc", Rgb(8, 4, {EXTRASAMPLE_ASSOCALPHA}), TWant::Rule, 0, false, premultiplied(true, 1)},
      {"rgba8_assoc_lzw_pred", Rgb(8, 4, {EXTRASAMPLE_ASSOCALPHA}, COMPRESSION_LZW, 2), TWant::Rule, 0, false,
       premultiplied(true, 1)},
      {"rgba16_assoc", Rgb(16, 4, {EXTRASAMPLE_ASSOCALPHA}), TWant::Rule, 0, false, premultiplied(false, 2)},
      {"rgba16_assoc_deflate_pred", Rgb(16, 4, {EXTRASAMPLE_ASSOCALPHA}, COMPRESSION_ADOBE_DEFLATE, 2), TWant::Rule,
       0, false, premultiplied(false, 2)},
      {"rgba8_unassoc_lzw_pred", Rgb(8, 4, {EXTRASAMPLE_UNASSALPHA}, COMPRESSION_LZW, 2), TWant::Match},
      // Planar pages other than 8-bit RGB, and planar tiles: not placed.
      {"rgb16_planar", with(Rgb(16, 3, {}), [](TLayout& l) { l.Planar = 2; }), TWant::Refused},
      {"rgba8_planar", with(Rgb(8, 4, {EXTRASAMPLE_UNASSALPHA}), [](TLayout& l) { l.Planar = 2; }), TWant::Refused},
      {"rgb8_planar_tiled", with(Rgb(8, 3, {}), [](TLayout& l) { l.Planar = 2, l.Tile = 16; }), TWant::Refused},
      {"rgb8_planar_lzw", with(Rgb(8, 3, {}, COMPRESSION_LZW), [](TLayout& l) { l.Planar = 2; }), TWant::Match},
      // JPEG pages, in strips and tiles: YCbCr, RGB and CMYK.
      {"jpeg_ycbcr_strips", with(Rgb(8, 3, {}, COMPRESSION_JPEG), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_YCBCR, l.JpegRgb = true;
       }), TWant::Match},
      {"jpeg_ycbcr_tiles", with(Rgb(8, 3, {}, COMPRESSION_JPEG), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_YCBCR, l.JpegRgb = true, l.Tile = 16;
       }), TWant::Match},
      {"jpeg_rgb_strips", Rgb(8, 3, {}, COMPRESSION_JPEG), TWant::Match},
      {"jpeg_rgb_tiles", with(Rgb(8, 3, {}, COMPRESSION_JPEG), [](TLayout& l) { l.Tile = 16; }), TWant::Match},
      {"jpeg_grey_tiles", with(Grey(8, 1, 1, COMPRESSION_JPEG), [](TLayout& l) { l.Tile = 16; }), TWant::Match, 0,
       true},
      {"jpeg_cmyk_strips", with(Rgb(8, 4, {}, COMPRESSION_JPEG), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_SEPARATED;
       }), TWant::Match},
      {"jpeg_cmyk_strips_native", with(Rgb(8, 4, {}, COMPRESSION_JPEG), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_SEPARATED;
       }), TWant::Match, 0, true},
      // Predictors the decoding does not undo.
      {"cmyk8_lzw_pred", with(Rgb(8, 4, {}, COMPRESSION_LZW, 2), [](TLayout& l) {
         l.Photometric = PHOTOMETRIC_SEPARATED;
       }), TWant::Match},
  };
  RunCases(cases);
}

// Min-is-white pages of 2 and 4 bits: ImageMagick shows them inverted (it
// does not turn their levels over), while libtiff's own tiff2rgba and Pillow
// show sample 0 as white, as the photometric says. Ours against Pillow.
TEST(TiffPeerCases, MinIsWhiteBelowEightBitsAgainstPillow) {
  const std::string dir = Folder();
  for (uint16_t bits : {2, 4}) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (native ? " bits, native" : " bits"));
      const std::string path = dir + "grey" + std::to_string(bits) + "_white.tif";
      const TLayout l = Grey(bits, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB);
      ASSERT_TRUE(WriteTiff(path, l));
      const TOurs ours = ReadOurs(path, native);
      ASSERT_FALSE(ours.Aborting);
      std::string why;
      const auto peer = vtest::PeerDecode("pillow", path, &why);
      if (!peer) GTEST_SKIP() << why;
      EXPECT_EQ(Difference(ours.Image, *peer), 0);
      const int levels = (1 << bits) - 1;
      EXPECT_EQ(ours.Image.Pixel(0, 0)[0], 255 - SampleValue(l, 0, 0, 0) * 255 / levels);
    }
  }
}

// Damaged pages: a strip or tile whose data lies past the end of the file
// cannot be read, whatever its compression.
TEST(TiffPeerCases, UnreachableStripsAndTilesSetTheFlag) {
  const std::string dir = Folder();
  struct TDamage {
    const char* Name;
    TLayout Layout;
  } cases[] = {
      {"strips_none", Rgb(8, 3, {})},
      {"strips_lzw", Rgb(8, 3, {}, COMPRESSION_LZW)},
      {"strips_deflate_pred_cmyk", CmykPredicted()},
      {"tiles_lzw", [] {
         TLayout l = Rgb(8, 3, {}, COMPRESSION_LZW);
         l.Tile = 16;
         return l;
       }()},
      {"strips_planar", [] {
         TLayout l = Rgb(8, 3, {}, COMPRESSION_LZW);
         l.Planar = 2;
         return l;
       }()},
      {"strips_jpeg", Rgb(8, 3, {}, COMPRESSION_JPEG)},
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + std::string("damaged_") + c.Name + ".tif";
    ASSERT_TRUE(WriteTiff(path, c.Layout));
    ASSERT_FALSE(ReadOurs(path).Aborting);
    // The last strip's (or tile's) offset moved past the end of the file,
    // in the little-endian file libtiff wrote.
    std::vector<uint8_t> f = vtest::ReadFileBytes(path);
    ASSERT_EQ(f[0], 'I');
    auto u16 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    bool patched = false;
    for (uint32_t i = 0; i < u16(ifd); i++) {
      const size_t e = ifd + 2 + 12 * i;
      if (u16(e) != 273 && u16(e) != 324) continue;
      ASSERT_EQ(u16(e + 2), 4u);  // LONG
      const size_t last = u32(e + 4) == 1 ? e + 8 : u32(e + 8) + 4 * (u32(e + 4) - 1);
      const uint32_t past = uint32_t(f.size()) + 4096;
      for (int k = 0; k < 4; k++) f[last + size_t(k)] = uint8_t(past >> (8 * k));
      patched = true;
    }
    ASSERT_TRUE(patched);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    EXPECT_TRUE(ReadOurs(path).Aborting);
  }();
}

// The horizontal predictor where the decoding does not undo it: on samples
// below 8 bits (libtiff refuses to write them) and the floating-point
// predictor on integer samples. Built byte by byte, Deflate-compressed.
TEST(TiffPeerCases, PredictorsNotUndoneAreRefused) {
  struct TPredicted {
    const char* Name;
    uint32_t Samples, Bits, Photometric, Predictor;
    bool Refused;
  } cases[] = {
      {"grey4_pred2", 1, 4, 1, 2, true},
      {"cmyk8_pred3", 4, 8, 5, 3, true},
      {"grey8_pred3", 1, 8, 1, 3, true},
      {"cmyk8_pred2", 4, 8, 5, 2, false},
      {"grey8_pred1", 1, 8, 1, 1, false},
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.Name);
    const uint32_t w = 9, h = 4;
    std::vector<uint8_t> raw(size_t((w * c.Samples * c.Bits + 7) / 8 * h), 0x21);
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    ASSERT_EQ(compress(z.data(), &n, raw.data(), uLong(raw.size())), Z_OK);
    z.resize(n);
    tiff_fixture::TiffBuilder b;
    const uint32_t at = b.AddData(z);
    std::vector<uint8_t> bits;
    for (uint32_t k = 0; k < c.Samples; k++) {
      const auto one = b.U16s({c.Bits});
      bits.insert(bits.end(), one.begin(), one.end());
    }
    b.AddIFD({b.Long(256, {w}), b.Long(257, {h}), b.Raw(258, 3, c.Samples, bits), b.Short(259, {8}),
              b.Short(262, {c.Photometric}), b.Long(273, {at}), b.Short(277, {c.Samples}), b.Long(278, {h}),
              b.Long(279, {uint32_t(z.size())}), b.Short(317, {c.Predictor})});
    const std::string path = Folder() + c.Name + ".tif";
    const std::string bytes = b.Str();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(ReadOurs(path).Aborting, c.Refused);
  }();
}

namespace tiff_peer_cases_test_cpp {

// Rows Y0 .. Y0 + Rows - 1 of an RGB picture with sharp colour edges (where
// interpolated and replicated chroma differ most) as one baseline JPEG with
// the given luma sampling and libjpeg's standard tables.
std::vector<uint8_t> JpegBand(uint32_t Width, uint32_t Y0, uint32_t Rows, int H, int V,
                              const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& Value) {
  std::vector<uint8_t> row(size_t(Width) * 3);
  return vtest::JpegCompress(
      int(Width), int(Rows), 3, JCS_RGB,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 90, TRUE);
        c.comp_info[0].h_samp_factor = H;
        c.comp_info[0].v_samp_factor = V;
      },
      [&](int y) {
        for (uint32_t x = 0; x < Width; x++)
          for (uint32_t k = 0; k < 3; k++) row[x * 3 + k] = uint8_t(Value(x, Y0 + uint32_t(y), k));
        return row.data();
      });
}

// The markers of a JPEG stream up to its scan: the tables and frame
// (everything but APPn) in Tables, the scan header and entropy-coded data
// (without the end marker) in Scan.
void SplitJpeg(const std::vector<uint8_t>& J, std::vector<uint8_t>& Tables, std::vector<uint8_t>& Scan) {
  Tables.assign(J.begin(), J.begin() + 2);  // SOI
  size_t at = 2;
  while (at + 4 <= J.size() && J[at] == 0xFF && J[at + 1] != 0xDA) {
    const size_t len = size_t(J[at + 2] << 8 | J[at + 3]) + 2;
    if ((J[at + 1] & 0xF0) != 0xE0) Tables.insert(Tables.end(), J.begin() + std::ptrdiff_t(at), J.begin() + std::ptrdiff_t(at + len));
    at += len;
  }
  Scan.assign(J.begin() + std::ptrdiff_t(at), J.end() - 2);
}

// An old-style JPEG page: the interchange stream holds the tables and the
// frame of the whole page; each strip is an independent scan of
// RowsPerStrip rows, and only the first starts with the scan header.
std::string OldJpegTiff(uint32_t Width, uint32_t Height, uint32_t RowsPerStrip, int H, int V,
                        const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& Value) {
  tiff_fixture::TiffBuilder b;
  std::vector<uint8_t> tables, scan;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t y = 0; y < Height; y += RowsPerStrip) {
    SplitJpeg(JpegBand(Width, y, std::min(RowsPerStrip, Height - y), H, V, Value), tables, scan);
    if (y == 0) {
      // The frame of the whole page: SOF0 holds the height at bytes 5, 6.
      for (size_t at = 2; at + 9 < tables.size(); at += size_t(tables[at + 2] << 8 | tables[at + 3]) + 2)
        if (tables[at + 1] == 0xC0) tables[at + 5] = uint8_t(Height >> 8), tables[at + 6] = uint8_t(Height);
      offsets.push_back(b.AddData(tables));  // the interchange stream first
      counts.push_back(uint32_t(tables.size()));
    }
    if (y > 0) scan.erase(scan.begin(), scan.begin() + 2 + (scan[2] << 8 | scan[3]));
    offsets.push_back(b.AddData(scan));
    counts.push_back(uint32_t(scan.size()));
  }
  const uint32_t interchange = offsets.front(), interchangeLength = counts.front();
  offsets.erase(offsets.begin());
  counts.erase(counts.begin());
  b.AddIFD({b.Long(256, {Width}), b.Long(257, {Height}), b.Short(258, {8, 8, 8}), b.Short(259, {6}),
            b.Short(262, {6}), b.LongV(273, offsets), b.Short(277, {3}), b.Long(278, {RowsPerStrip}),
            b.LongV(279, counts), b.Short(512, {1}), b.Long(513, {interchange}), b.Long(514, {interchangeLength}),
            b.Short(530, {uint32_t(H), uint32_t(V)})});
  return b.Str();
}

}  // namespace tiff_peer_cases_test_cpp

// Old-style JPEG pages in strips with subsampled chroma: libtiff gives each
// chroma sample to all the pixels it covers, and so does our reader (the
// JPEG library's smoothing interpolates, up to 14 levels off at edges).
// ImageMagick hands these pages out as YCbCr, so libtiff is the peer.
TEST(TiffPeerCases, OldStyleJpegStripsMatchLibtiff) {
  // Colour blocks 3 pixels wide and 5 high: chroma changes inside every
  // pair of pixels.
  auto blocks = [](uint32_t x, uint32_t y, uint32_t k) -> uint32_t {
    static const uint8_t kColours[5][3] = {{230, 20, 30}, {20, 200, 40}, {30, 40, 220}, {250, 240, 10}, {90, 90, 90}};
    return kColours[(x / 3 + y / 5 * 2) % 5][k];
  };
  const struct {
    const char* Name;
    uint32_t Width, Height, RowsPerStrip;
    int H, V;
  } cases[] = {
      {"ojpeg_21_strips", 37, 21, 8, 2, 1},
      {"ojpeg_22_strips", 35, 40, 16, 2, 2},
      {"ojpeg_11_strips", 19, 20, 8, 1, 1},
      {"ojpeg_21_one_strip", 30, 13, 13, 2, 1},
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.Name);
    const std::string path = Folder() + c.Name + ".tif";
    const std::string bytes = OldJpegTiff(c.Width, c.Height, c.RowsPerStrip, c.H, c.V, blocks);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const TOurs ours = ReadOurs(path);
    ASSERT_FALSE(ours.Aborting);
    const auto peer = tiff_psd_peer::LibtiffRgba(path);
    ASSERT_TRUE(peer) << "libtiff did not read the page";
    // Colour conversion rounds apart by one level now and then.
    EXPECT_LE(Difference(ours.Image, *peer), 1);
    // Each strip in its place: inside a block (both pixels of a chroma
    // pair, both rows of a 2 x 2 one), the block's colour within the
    // coding's loss.
    for (uint32_t y = 2; y < c.Height; y += 5)
      for (uint32_t k = 0; k < 3; k++)
        EXPECT_NEAR(ours.Image.Pixel(0, int(y))[k], int(blocks(0, y, k)), 48) << "row " << y;
  }();
}
