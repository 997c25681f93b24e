// TJPEGImage: writing read back by the peer, decode settings, CMYK, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Jpeg.h"
#include "tests/support/Corpus.h"
#include "tests/support/JpegCompress.h"
#include "tests/support/PictureLimits.h"

#include <jpeglib.h>

namespace graphics_jpeg_test {

std::vector<uint8_t> Bytes(TMemoryStream& ms) {
  auto* p = static_cast<uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

void Load(TJPEGImage& j, const std::vector<uint8_t>& bytes) {
  TMemoryStream ms;
  if (!bytes.empty()) ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  j.LoadFromStream(&ms);
}

// A 40 x 30 gradient.
void Gradient(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(40, 30);
  for (int y = 0; y < 30; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < 40; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 6);
      row[3 * x + 1] = static_cast<uint8_t>(y * 8);
      row[3 * x + 2] = static_cast<uint8_t>(200 - x * 2);
    }
  }
}

std::vector<uint8_t> Encode(TBitmap& src, int quality, bool progressive, bool grey) {
  TJPEGImage j;
  j.Assign(&src);
  j.SetCompressionQuality(quality);
  j.SetProgressiveEncoding(progressive);
  j.SetGrayscale(grey);
  TMemoryStream ms;
  j.SaveToStream(&ms);
  return Bytes(ms);
}

TEST(Jpeg, WrittenFilesDecodeAlikeHereAndInThePeer) {
  VELMORA_REQUIRE_PROGRAMS("djpeg");
  TBitmap src;
  Gradient(src);
  for (bool progressive : {false, true}) {
    std::vector<uint8_t> bytes = Encode(src, 95, progressive, false);
    TJPEGImage j;
    Load(j, bytes);
    EXPECT_EQ(j.ProgressiveFile(), progressive);
    EXPECT_FALSE(j.GrayscaleFile());
    ASSERT_EQ(j.Width(), 40);
    ASSERT_EQ(j.Height(), 30);
    TBitmap* b = j.Bitmap();
    ASSERT_EQ(b->PixelFormat(), pf24bit);
    // Close to the source at quality 95.
    int worst = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        uint32_t a = src.Image().PixelBGRA(x, y), c = b->Image().PixelBGRA(x, y);
        for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((c >> s) & 255)));
      }
    EXPECT_LE(worst, 12);
    // The peer reads exactly what we read.
    auto path = std::filesystem::temp_directory_path() / ("vclgfx_jpeg_" + std::to_string(::getpid()) + ".jpg");
    j.SaveToFile(path.string());
    std::string why;
    auto peer = vtest::PeerDecode("djpeg", path.string(), &why);
    std::filesystem::remove(path);
    ASSERT_TRUE(peer) << why;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        uint32_t c = b->Image().PixelBGRA(x, y);
        const uint8_t* p = peer->Pixel(x, y);
        ASSERT_EQ(p[0], (c >> 16) & 255);
        ASSERT_EQ(p[1], (c >> 8) & 255);
        ASSERT_EQ(p[2], c & 255);
      }
  }
}

// The saved file is byte for byte the library's own encode of the same rows
// (its colour conversion and chroma reduction), for sizes below, at and past
// whole blocks and vector widths, odd sizes whose last chroma column and row
// stand alone, progressive or not, and grey output.
TEST(Jpeg, SavedFileIsTheLibrarysOwnEncodeOfTheRows) {
  struct Case {
    int W, H, Quality;
    bool Progressive, Grey;
  };
  const Case cases[] = {{1, 1, 90, false, false},   {5, 3, 90, false, false},   {16, 16, 75, false, false},
                        {17, 33, 90, false, false}, {47, 31, 100, true, false}, {64, 17, 90, false, true}};
  uint32_t seed = 99;
  for (const Case& c : cases) {
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(c.W, c.H);
    for (int y = 0; y < c.H; ++y) {
      auto* row = static_cast<uint8_t*>(src.ScanLine(y));
      for (int i = 0; i < 3 * c.W; ++i) row[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    const std::vector<uint8_t> theirs = vtest::JpegCompress(
        c.W, c.H, 3, JCS_EXT_BGR,
        [&c](jpeg_compress_struct& j) {
          jpeg_set_quality(&j, c.Quality, TRUE);
          if (c.Grey) jpeg_set_colorspace(&j, JCS_GRAYSCALE);
          if (c.Progressive) jpeg_simple_progression(&j);
        },
        [&src](int y) { return static_cast<JSAMPROW>(src.ScanLine(y)); });
    EXPECT_TRUE(Encode(src, c.Quality, c.Progressive, c.Grey) == theirs)
        << c.W << "x" << c.H << " q" << c.Quality << (c.Progressive ? " progressive" : "") << (c.Grey ? " grey" : "");
  }
}

TEST(Jpeg, DecodeSettings) {
  TBitmap src;
  Gradient(src);
  std::vector<uint8_t> bytes = Encode(src, 90, false, false);
  struct Case {
    TJPEGScale scale;
    int w, h;
  };
  for (Case c : {Case{jsFullSize, 40, 30}, Case{jsHalf, 20, 15}, Case{jsQuarter, 10, 8}, Case{jsEighth, 5, 4}}) {
    TJPEGImage j;
    j.SetScale(c.scale);
    Load(j, bytes);
    EXPECT_EQ(j.Width(), c.w);
    EXPECT_EQ(j.Bitmap()->Width(), c.w);
    EXPECT_EQ(j.Bitmap()->Height(), c.h);
  }
  // Grey output: an 8-bit bitmap with a grey palette.
  TJPEGImage g;
  Load(g, bytes);
  g.SetGrayscale(true);
  TBitmap* gb = g.Bitmap();
  EXPECT_EQ(gb->PixelFormat(), pf8bit);
  uint32_t px = gb->Image().PixelBGRA(5, 5);
  EXPECT_EQ(px & 255, (px >> 8) & 255);
  EXPECT_EQ(px & 255, (px >> 16) & 255);
  // A grey file reads back as one component.
  TJPEGImage gf;
  Load(gf, Encode(src, 90, false, true));
  EXPECT_TRUE(gf.GrayscaleFile());
  // jf8Bit: a palette of the picture's colours.
  TJPEGImage q;
  q.SetPixelFormat(jf8Bit);
  Load(q, bytes);
  EXPECT_EQ(q.Bitmap()->PixelFormat(), pf8bit);
  // Fast decoding gives the same size.
  TJPEGImage f;
  f.SetPerformance(jpBestSpeed);
  Load(f, bytes);
  EXPECT_EQ(f.Bitmap()->Width(), 40);
  // Assigning to a bitmap gives the decoded pixels.
  TBitmap out;
  out.Assign(&f);
  EXPECT_EQ(out.Width(), 40);
}

// A flat 16 x 16 CMYK JPEG written by the library, with or without the
// Adobe marker (which says the samples are stored inverted).
std::vector<uint8_t> CmykJpeg(uint8_t c, uint8_t m, uint8_t y, uint8_t k, bool adobe) {
  std::vector<uint8_t> row(16 * 4);
  for (int x = 0; x < 16; ++x) {
    row[4 * x] = c;
    row[4 * x + 1] = m;
    row[4 * x + 2] = y;
    row[4 * x + 3] = k;
  }
  return vtest::JpegCompress(
      16, 16, 4, JCS_CMYK,
      [adobe](jpeg_compress_struct& cinfo) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
        jpeg_set_quality(&cinfo, 100, TRUE);
      },
      [&row](int) { return row.data(); });
}

TEST(Jpeg, DecodedRowsHaveZeroPadding) {
  // A 5-pixel-wide decode leaves bytes unused at the end of each row (24-bit
  // and grey 8-bit): they must be zero, not whatever the memory held.
  TBitmap src;
  Gradient(src);
  std::vector<uint8_t> bytes = Encode(src, 90, false, false);
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    TJPEGImage j;
    j.SetScale(jsEighth);
    j.SetGrayscale(grey);
    Load(j, bytes);
    TBitmap* b = j.Bitmap();
    ASSERT_EQ(b->Width(), 5);
    const int used = grey ? 5 : 15, stride = grey ? 8 : 16;
    for (int y = 0; y < b->Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
      for (int k = used; k < stride; ++k) EXPECT_EQ(row[k], 0) << "row " << y << " byte " << k;
    }
  }
}

TEST(Jpeg, CmykConvertsToRgb) {
  struct Case {
    bool adobe;
    uint8_t c, m, y, k;
    uint8_t r, g, b;
  };
  // Adobe files store inverted samples: red = C * K / 255.
  // Plain CMYK: red = (255 - C) * (255 - K) / 255.
  const Case cases[] = {{true, 255, 0, 255, 255, 255, 0, 255}, {true, 200, 100, 50, 128, 100, 50, 25},
                        {false, 0, 255, 0, 0, 255, 0, 255}, {false, 55, 155, 205, 127, 100, 50, 25}};
  for (const auto& c : cases) {
    TJPEGImage j;
    Load(j, CmykJpeg(c.c, c.m, c.y, c.k, c.adobe));
    uint32_t px = j.Bitmap()->Image().PixelBGRA(8, 8);
    EXPECT_NEAR(int((px >> 16) & 255), c.r, 2) << "adobe " << c.adobe;
    EXPECT_NEAR(int((px >> 8) & 255), c.g, 2) << "adobe " << c.adobe;
    EXPECT_NEAR(int(px & 255), c.b, 2) << "adobe " << c.adobe;
  }
}

using vtest::AvailableMemory;

TEST(Jpeg, PictureLargerThanHalfTheAvailableMemoryIsRefusedBeforeDecoding) {
  TBitmap src;
  Gradient(src);
  const std::vector<uint8_t> small = Encode(src, 90, false, false);
  // The same header claiming 60000 x 60000 pixels, with no scan data: a
  // 10 GB bitmap that would be allocated and decoded row by row.
  std::vector<uint8_t> huge;
  for (size_t i = 2; i + 9 < small.size(); i += 2 + (small[i + 2] << 8 | small[i + 3])) {
    ASSERT_EQ(small[i], 0xFF);
    if (small[i + 1] == 0xC0) {
      huge = small;
      for (size_t at : {i + 5, i + 7}) {
        huge[at] = 60000 >> 8;
        huge[at + 1] = 60000 & 255;
      }
    }
    if (small[i + 1] == 0xDA) {
      huge.resize(i + 2 + (small[i + 2] << 8 | small[i + 3]));
      huge.insert(huge.end(), {0xFF, 0xD9});
      break;
    }
  }
  ASSERT_FALSE(huge.empty());
  AvailableMemory mem(int64_t(1) << 30);
  TJPEGImage j;
  Load(j, huge);
  EXPECT_EQ(j.Width(), 60000);
  try {
    j.Bitmap();
    FAIL() << "decoded";
  } catch (const EJPEG& e) {
    EXPECT_NE(e.Message.find("60000 x 60000"), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("memory"), std::string::npos) << e.Message;
  }
  // The limit is half the available memory: the 40 x 30 picture's 24-bit
  // rows take exactly 3600 bytes.
  for (auto [available, decodes] : {std::pair<int64_t, bool>{7200, true}, {7199, false}}) {
    AvailableMemory figure(available);
    TJPEGImage k;
    Load(k, small);
    if (decodes) {
      EXPECT_EQ(k.Bitmap()->Width(), 40) << available;
    } else {
      EXPECT_THROW(k.Bitmap(), EJPEG) << available;
    }
  }
}

// A progressive file keeps the coefficients of the whole picture while it
// decodes (two bytes a sample, about as much again as the bitmap): they
// count against the limit with the bitmap, before anything is decoded. A
// tiny progressive file whose header declares 49157 x 27397 pixels once
// took 12 s and 3.5 GB before it failed.
TEST(Jpeg, ProgressiveCoefficientsCountAgainstTheMemoryLimit) {
  TBitmap src;
  Gradient(src);
  const std::vector<uint8_t> progressive = Encode(src, 90, true, false);
  const std::vector<uint8_t> baseline = Encode(src, 90, false, false);
  auto refusal = [](const std::vector<uint8_t>& bytes) {
    TJPEGImage j;
    Load(j, bytes);
    try {
      j.Bitmap();
    } catch (const EJPEG& e) {
      return e.Message;
    }
    return std::string();
  };
  {
    // 4000 x 2500: a bitmap of 30,000,000 bytes, and 30,144,000 bytes of
    // coefficients (4:2:0) for the progressive file; the limit is 50 MiB.
    AvailableMemory memory(int64_t(100) << 20);
    const std::string why = refusal(vtest::WithJpegFrameSize(progressive, 4000, 2500));
    EXPECT_NE(why.find("Not enough memory to decode a 4000 x 2500 JPEG picture: it needs 58 MiB, more than the 50 MiB"),
              std::string::npos)
        << why;
    // The same size in one scan decodes a band of rows at a time: its
    // bitmap alone fits, and the short data ends the decode as it does.
    EXPECT_EQ(refusal(vtest::WithJpegFrameSize(baseline, 4000, 2500)).find("memory"), std::string::npos);
  }
  {
    AvailableMemory memory(int64_t(12) << 30);  // 6 GiB a picture, more than the 4 GB bitmap
    const std::vector<uint8_t> tiny = vtest::WithJpegFrameSize(progressive, 49157, 27397);
    const std::string why = refusal(tiny);
    EXPECT_NE(why.find("49157 x 27397"), std::string::npos) << why;
    EXPECT_NE(why.find("more than the 6144 MiB a picture may take"), std::string::npos) << why;
  }
}

// The declared size must also be one that the data present can hold: a
// progressive file codes every block of every component in its DC scans,
// one bit at least. The 613-byte shape of a damaged file declaring 49157 x
// 27397 pixels is refused before any buffer is allocated, even where memory
// would allow it; the same size in one scan, or a modest enlargement that
// the data can still hold, is not refused for it.
TEST(Jpeg, DeclaredSizeMustBeBackedByTheData) {
  TBitmap src;
  Gradient(src);
  const std::vector<uint8_t> progressive = Encode(src, 90, true, false);
  const std::vector<uint8_t> baseline = Encode(src, 90, false, false);
  AvailableMemory memory(int64_t(64) << 30);  // 32 GiB a picture: the memory check passes
  for (const auto& c : vtest::JpegBackingCases(progressive, baseline, uint32_t(src.Width()), uint32_t(src.Height()))) {
    SCOPED_TRACE(c.Name);
    TJPEGImage j;
    Load(j, c.Bytes);
    std::string why;
    try {
      j.Bitmap();
    } catch (const EJPEG& e) {
      why = e.Message;
    }
    EXPECT_EQ(why.find("Corrupt JPEG data: " + std::to_string(c.Bytes.size()) + " bytes cannot hold the") == 0,
              c.Unbacked)
        << why;
  }
}

// Small files whose headers declare pictures their data cannot hold are
// refused before anything is decoded, arithmetic-coded ones too (a flat
// picture of any size codes in a few bytes there, so they are held to a bit
// for every 64 blocks, as single-scan files are), and so is a file with no
// scan data at all, which decoded as a flat grey picture. Memory would allow
// each picture: what refuses them is the data, and the flat pictures within
// the bound decode.
TEST(Jpeg, SmallFilesDeclaringPicturesTheirDataCannotHoldAreRefused) {
  AvailableMemory memory(int64_t(64) << 30);  // 32 GiB a picture: the memory check passes
  for (const vtest::SmallFileCase& c : vtest::JpegShapes()) {
    SCOPED_TRACE(c.Name);
    TJPEGImage j;
    Load(j, c.Bytes);
    EXPECT_EQ(j.Width(), c.W);
    std::string why;
    try {
      j.Bitmap();
    } catch (const EJPEG& e) {
      why = e.Message;
    }
    switch (c.Outcome) {
      case vtest::Backing::Reads:
        EXPECT_EQ(why, "");
        if (!why.empty()) break;
        EXPECT_EQ(j.Bitmap()->Width(), c.W);
        EXPECT_EQ(j.Bitmap()->Height(), c.H);
        if (j.Bitmap()->Width() != c.W || j.Bitmap()->Height() != c.H) break;
        for (auto [x, y] : {std::pair<int, int>{0, 0}, {c.W - 1, c.H - 1}, {c.W / 2, c.H / 3}})
          EXPECT_EQ(j.Bitmap()->Image().PixelBGRA(x, y) & 0xFFFFFF, 0x808080u) << x << "," << y;
        break;
      case vtest::Backing::Unbacked:
        EXPECT_EQ(why, "Corrupt JPEG data: " + std::to_string(c.Bytes.size()) + " bytes cannot hold the " +
                           std::to_string(c.W) + " x " + std::to_string(c.H) + " picture the file declares");
        break;
      case vtest::Backing::NoData:
        EXPECT_EQ(why, "Corrupt JPEG data: the file holds no picture data after its scan header");
        break;
    }
  }
}

TEST(Jpeg, ErrorsCarryTheLibraryMessage) {
  TJPEGImage j;
  try {
    Load(j, {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    FAIL() << "no error";
  } catch (const EJPEG& e) {
    EXPECT_NE(e.Message.find("Not a JPEG file"), std::string::npos) << e.Message;
  }
  EXPECT_THROW(Load(j, {}), EInvalidGraphic);
  EXPECT_TRUE(j.Empty());
  TBitmap src;
  Gradient(src);
  j.Assign(&src);
  EXPECT_THROW(j.SetWidth(3), EInvalidGraphicOperation);
}

}  // namespace graphics_jpeg_test
