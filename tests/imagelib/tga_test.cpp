// The Targa filter: the corpus against Pillow, small fixtures for the row
// orders, packets and faults, and the writer read back by Pillow and by our
// reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tgafilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace tga_test_cpp {

using namespace std::string_literals;

// Tests the Targa reader and writer on files built byte by byte, on a corpus and on the writer's
// own output. Reader tests put a header and pixel bytes together, run them through Read and look
// at the bitmap, the mask and the abort flag in the read state. Writer tests turn a bitmap into
// bytes with Write, then inspect the bytes or pass them back to Read. The corpus and the
// comparison of file classes load from disk through DecodeTga, which turns the loader's abort flag
// into an exception.
vtest::RgbaImage DecodeTga(const std::string& Path) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFileFormat(Path, iefTGA);
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

// What a file is, from its header: image type, colour-map entry size and
// pixel depth.
struct TTgaFacts {
  int Type = 0, MapBits = 0, Depth = 0;
};

// Picks the type, map entry size and depth from bytes 2, 7 and 16. A file shorter than the 18-byte
// header gives zeros, which match no allowance row, so such a file gets no tolerance.
TTgaFacts TgaFactsOf(const std::string& Path) {
  const std::vector<uint8_t> b = vtest::ReadFileBytes(Path);
  if (b.size() < 18) return {};
  return {b[2], b[7], b[16]};
}

// Allowances against Pillow, by what the file is: the first row that
// applies gives it; a file no row names must match exactly.
const vtest::AllowanceRow<TTgaFacts> kTgaAllowances[] = {
    {"5-bit channels", [](const TTgaFacts& f) {
       // Types 1 and 9 are the raw and run-length colour-mapped files: there the depth is the size
       // of an index, and the map entry size tells whether channels have 5 bits. A full channel
       // shows the gap of 7: 31 times 8 is 248, while repeating the top bits gives 255.
       const bool mapped = f.Type == 1 || f.Type == 9;
       return mapped ? f.MapBits == 15 || f.MapBits == 16 : f.Depth == 15 || f.Depth == 16;
     }, 7, "a 5-bit channel becomes 8 bits as the channel times 8, where Pillow repeats its top bits below"},
};

TEST(TgaConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "tga");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodeTga(path); };
  vtest::ConformanceOptions opt;
  opt.Peer = "pillow";
  opt.AllowanceOf = [](const vtest::CorpusEntry& e) {
    return vtest::FirstAllowance(kTgaAllowances, TgaFactsOf(e.FullPath));
  };
  vtest::RunConformance(*suite, opt, decode);
}

// An 18-byte header.
std::string Header(int Type, int Depth, int W, int H, int Desc, int MapType = 0, int MapFirst = 0, int MapLen = 0,
                   int MapBits = 0) {
  // Starts from zeros, so the ID length in byte 0 and the origin in bytes 8 to 11 stay 0, and map
  // or pixel data follows the header directly.
  std::string h(18, '\0');
  h[1] = char(MapType);
  h[2] = char(Type);
  // Two-byte fields are stored low byte first: a width of 300 becomes 2C 01.
  h[3] = char(MapFirst), h[4] = char(MapFirst >> 8);
  h[5] = char(MapLen), h[6] = char(MapLen >> 8);
  h[7] = char(MapBits);
  h[12] = char(W), h[13] = char(W >> 8);
  h[14] = char(H), h[15] = char(H >> 8);
  h[16] = char(Depth);
  // In the descriptor, bit 0x20 means rows from the top, 0x10 pixels from the right, and the low
  // four bits count alpha bits, so 0x28 is top-down with 8 bits of alpha.
  h[17] = char(Desc);
  return h;
}

using TRead = TFilterReadState;

void Read(TRead& R, const std::string& Bytes, bool IgnoreAlpha = false) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  // The reader reports failure by setting this flag, so the result lands in R next to the bitmap
  // and the mask, and callers look at it first.
  p.Aborting = &R.Aborting;
  IEReadTGAStream(&s, &R.Bitmap, R.Params, p, false, R.Mask, IgnoreAlpha);
}

// Gives the colour as red,green,blue text, so a failed comparison prints readable values. Files
// store blue first, so the bytes 1, 2, 3 come out as 3,2,1.
std::string Pixel(TIEBitmap& B, int X, int Y) {
  const TIEColorTripleRec c = B.GetPixelAsRGB(X, Y);
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

TEST(TgaReader, RowOrdersAndPackets) {
  // Two rows of two 24-bit pixels: A B / C D, stored as the cases say.
  const std::string A = "\x01\x02\x03", B = "\x04\x05\x06", C = "\x07\x08\x09", D = "\x0A\x0B\x0C";
  const struct {
    const char* Name;
    // The s suffix matters wherever a literal holds a zero byte: without it the packet head \x00
    // would be taken as an empty string. A packet head holds the pixel count less one, so \x02
    // announces three raw pixels and \x00 one.
    std::string Bytes;
  } cases[] = {
      {"top-down raw", Header(2, 24, 2, 2, 0x20) + A + B + C + D},
      {"bottom-up raw", Header(2, 24, 2, 2, 0x00) + C + D + A + B},
      {"right-to-left", Header(2, 24, 2, 2, 0x30) + B + A + D + C},
      // One raw packet of three pixels crosses the end of the first row.
      {"packet across rows", Header(10, 24, 2, 2, 0x20) + "\x02"s + A + B + C + "\x00"s + D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    Read(r, c.Bytes);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(Pixel(r.Bitmap, 0, 0), "3,2,1");
    EXPECT_EQ(Pixel(r.Bitmap, 1, 0), "6,5,4");
    EXPECT_EQ(Pixel(r.Bitmap, 0, 1), "9,8,7");
    EXPECT_EQ(Pixel(r.Bitmap, 1, 1), "12,11,10");
  }
}

// One pixel's colour (and alpha, -1 for no mask) for each small file; an
// empty colour when the reader must set the flag.
TEST(TgaReader, DepthsAndFaults) {
  // A colour map from index 250 with 20 entries: those past 255 are skipped.
  std::string bigMap = Header(1, 8, 1, 1, 0x20, 1, 250, 20, 24);
  // Entry i has the grey value i and belongs to index 250 + i, so entries 0 to 5 fill indexes 250
  // to 255 and the other 14 lie past the end. The pixel 255 must then read as entry 5, which gives
  // 5,5,5.
  for (int i = 0; i < 20; i++) bigMap += std::string{char(i), char(i), char(i)};
  bigMap += "\xFF"s;
  // Some expected values worked out: 7FFF has 31 in each channel, and 31 x 8 = 248; 001F sets only
  // the blue bits; 50 80 is grey 80 with alpha 128; the byte 0F holds two 4-bit pixels, the first
  // being the high half, 0. A picture of 65535 x 65535 would need about 12.9 GB.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Colour;
    int Alpha;
  } cases[] = {
      {"16-bit 7FFF", Header(2, 16, 1, 1, 0x20) + "\xFF\x7F"s, "248,248,248", -1},
      {"15-bit", Header(2, 15, 1, 1, 0x20) + "\x1F\x00"s, "0,0,248", -1},
      {"grey and alpha at 16 bits", Header(3, 16, 1, 1, 0x20) + "\x50\x80"s, "80,80,80", 128},
      {"4-bit grey", Header(3, 4, 2, 1, 0x20) + "\x0F"s, "0,0,0", -1},
      {"32-bit with alpha", Header(2, 32, 1, 1, 0x28) + "\x01\x02\x03\x40"s, "3,2,1", 64},
      {"32-bit all transparent: no mask", Header(2, 32, 1, 1, 0x28) + "\x01\x02\x03\x00"s, "3,2,1", -1},
      {"map entries past 256", bigMap, "5,5,5", -1},
      {"bad type", Header(4, 24, 1, 1, 0x20) + "\x01\x02\x03"s, "", -1},
      {"bad depth", Header(2, 12, 1, 1, 0x20) + "\x01\x02\x03"s, "", -1},
      {"raw rows cut short", Header(2, 24, 4, 4, 0x20) + "\x01\x02\x03"s, "", -1},
      {"huge size from a tiny file", Header(2, 24, 65535, 65535, 0x20) + "\x01\x02\x03"s, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    Read(r, c.Bytes);
    if (!*c.Colour) {
      EXPECT_TRUE(r.Aborting);
      continue;
    }
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(Pixel(r.Bitmap, 0, 0), c.Colour);
    if (c.Alpha < 0) {
      EXPECT_EQ(r.Mask, nullptr);
    } else {
      ASSERT_NE(r.Mask, nullptr);
      EXPECT_EQ(r.Mask->GetPixel(0, 0), c.Alpha);
    }
  }
}

// Small files of the classes where readers differ, each against Pillow
// (ImageMagick where Pillow cannot read the file).
// Tolerance 7 is the 5-bit rule (channel times 8, where Pillow repeats the
// top bits below); AlphaByRule marks a picture whose alpha we read by our
// own rule: a 32-bit picture whose alpha bytes are all 0 reads opaque
// (Pillow shows it fully transparent), so only its colours are compared.
TEST(TgaReader, ClassesAgainstPillow) {
  // Packs a 16-bit pixel as one attribute bit and five bits each of red, green and blue, low byte
  // first. px16(31, 0, 0, false) is 7C00 and gives the bytes 00 7C.
  auto px16 = [](int R, int G, int B, bool Top) {
    const int v = (Top ? 0x8000 : 0) | (R << 10) | (G << 5) | B;
    return std::string{char(v & 255), char(v >> 8)};
  };
  std::string attr = Header(2, 16, 3, 2, 0x21);
  for (int i = 0; i < 6; i++) attr += px16(i * 5, 31 - i * 5, i * 3, i & 1);
  // A run of three (\x82) fills the first row and a raw packet of three (\x02) the second.
  std::string attrRle = Header(10, 16, 3, 2, 0x21) + "\x82"s + px16(31, 0, 0, false) + "\x02"s +
                        px16(1, 2, 3, true) + px16(0, 31, 0, false) + px16(4, 5, 6, true);
  std::string map16 = Header(1, 8, 4, 1, 0x20, 1, 0, 4, 16);
  for (int i = 0; i < 4; i++) map16 += px16(i * 10, 31 - i * 10, i * 5, i & 1);
  map16 += "\x00\x01\x02\x03"s;
  // The map starts at index 2 with two entries, so only the pixel values 2 and 3 are defined; a
  // raw packet of two and a run of two make up the four pixels.
  std::string mapRle = Header(9, 8, 4, 1, 0x20, 1, 2, 2, 16) + px16(31, 16, 1, false) + px16(3, 9, 27, true) +
                      "\x01\x02\x03\x81\x03"s;
  std::string bgra = Header(2, 32, 3, 2, 0x28);
  for (int i = 0; i < 6; i++) bgra += std::string{char(10 * i), char(20 * i), char(30 * i), char(i * 51)};
  std::string bgraUp = bgra;
  bgraUp[17] = 0x08;
  std::string bgraRle = Header(10, 32, 3, 2, 0x28) + "\x81\x01\x02\x03\x80"s +
                        "\x03\x04\x05\x06\x00\x07\x08\x09\xFF\x0A\x0B\x0C\x10\x0D\x0E\x0F\x40"s;
  std::string map32 = Header(1, 8, 3, 1, 0x28, 1, 0, 3, 32) + "\x10\x20\x30\xFF\x40\x50\x60\x80\x70\x80\x90\x00"s +
                      "\x00\x01\x02"s;
  std::string zeroAlpha = Header(2, 32, 2, 2, 0x28);
  for (int i = 0; i < 4; i++) zeroAlpha += std::string{char(40 * i), char(7 * i), char(90), '\0'};
  const struct {
    const char* Name;
    std::string Bytes;
    int Tolerance;
    bool AlphaByRule;
    const char* Peer = "pillow";
  } cases[] = {
      {"16-bit with an attribute bit", attr, 7, false},
      {"16-bit run-length with an attribute bit", attrRle, 7, false},
      {"8-bit with a 16-bit colour map", map16, 7, false},
      {"8-bit run-length with a 16-bit map from index 2", mapRle, 7, false},
      {"32-bit with alpha, top-down", bgra, 0, false},
      {"32-bit with alpha, bottom-up", bgraUp, 0, false},
      {"32-bit run-length with alpha", bgraRle, 0, false},
      // Pillow cannot read a colour map of 32 bits.
      {"8-bit with a 32-bit colour map carrying alpha", map32, 0, false, "imagemagick"},
      {"32-bit whose alpha bytes are all 0", zeroAlpha, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTestFile pathFile("class.tga", c.Bytes);
    const std::string& path = pathFile.Path();
    std::string why;
    const auto peer = vtest::PeerDecode(c.Peer, path, &why);
    ASSERT_TRUE(peer) << why;
    const vtest::RgbaImage ours = DecodeTga(path);
    if (!c.AlphaByRule) {
      const vtest::ImageDiff d = vtest::CompareImages(ours, *peer, c.Tolerance);
      EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
      continue;
    }
    ASSERT_EQ(ours.Width, peer->Width);
    ASSERT_EQ(ours.Height, peer->Height);
    for (int y = 0; y < ours.Height; y++)
      for (int x = 0; x < ours.Width; x++) {
        EXPECT_EQ(ours.Pixel(x, y)[3], 255) << x << "," << y;
        EXPECT_EQ(peer->Pixel(x, y)[3], 0) << x << "," << y << ": Pillow now reads it otherwise";
        for (int k = 0; k < 3; k++) EXPECT_EQ(ours.Pixel(x, y)[k], peer->Pixel(x, y)[k]) << x << "," << y;
      }
  }
}

TEST(TgaReader, TruncatedRunKeepsRowsAndStopsAtTheLastRow) {
  // Top-down 2 x 3: the first row complete, then the data ends.
  TRead r;
  // \x81 and one pixel fill the two-pixel first row; the \x00 after it announces a raw pixel that
  // never comes.
  Read(r, Header(10, 24, 2, 3, 0x20) + "\x81\x01\x02\x03"s + "\x00"s);
  EXPECT_TRUE(r.Aborting);
  ASSERT_EQ(r.Bitmap.Height(), 3);
  EXPECT_EQ(Pixel(r.Bitmap, 1, 0), "3,2,1");
  // A run longer than the picture stops at its last pixel.
  TRead q;
  // \xFF stands for 128 equal pixels, but the picture has room for two; the other 126 are dropped
  // without an error.
  Read(q, Header(10, 24, 2, 1, 0x20) + "\xFF\x01\x02\x03"s + std::string(4, '\0'));
  EXPECT_FALSE(q.Aborting);
  EXPECT_EQ(Pixel(q.Bitmap, 1, 0), "3,2,1");
}

// A footer whose extension offset points outside the data keeps the
// defaults.
TEST(TgaReader, ExtensionOffsetOutsideKeepsDefaults) {
  // 0 means no extension area, 5 points into the 18-byte header, and FFFFFF00 lies far past the
  // 647 bytes of the file.
  for (uint32_t offset : {0u, 5u, 0xFFFFFF00u}) {
    // The filler is longer than a 495-byte extension area, so following a wrong offset could put Z
    // characters into the author field.
    std::string f = Header(2, 24, 1, 1, 0x20) + "\x41\x42\x43"s + std::string(600, 'Z');
    std::string footer(26, '\0');
    for (int i = 0; i < 4; i++) footer[size_t(i)] = char(offset >> (8 * i));
    footer.replace(8, 18, "TRUEVISION-XFILE.\0"s);
    TRead r;
    Read(r, f + footer);
    ASSERT_FALSE(r.Aborting) << offset;
    EXPECT_EQ(r.Params.TGAAuthor, "") << offset;
    EXPECT_EQ(r.Params.TGAKeyColor, TIEColorTripleRec{}) << offset;
    EXPECT_DOUBLE_EQ(r.Params.TGAGamma, 2.2) << offset;
  }
}

// ---------------------------------------------------------------------------
// Writer

void FillPattern(TIEBitmap& B, int W, int H, uint32_t Seed) {
  B.Allocate(W, H, ie24RGB);
  TestRng rng(Seed);
  for (int y = 0; y < H; y++) {
    uint8_t* row = static_cast<uint8_t*>(B.Scanline(y));
    for (int i = 0; i < W * 3; i++) row[i] = rng.Byte();
  }
}

// Params is not const because the writer may change it: with a mask it turns TGACompressed off,
// which a test below relies on. A null Failed discards the abort flag.
std::string Write(TIEBitmap& B, TIOParamsVals& Params, TIEMask* Mask = nullptr, bool* Failed = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteTGAStream(&s, &B, Params, p, Mask);
  if (Failed) *Failed = aborting;
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

TEST(TgaWriter, DefaultsWriteRleWithExtensionAndFooter) {
  TIEBitmap b;
  FillPattern(b, 5, 3, 1);
  TIOParamsVals params(nullptr);
  params.TGAAuthor = "Ann";
  params.TGAJobName = "Job";
  params.TGADate = EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0);
  params.TGAKeyColor = TIEColorTripleRec{3, 2, 1};
  const std::string out = Write(b, params);
  ASSERT_GT(out.size(), 18u + 495 + 26);
  EXPECT_EQ(out[2], 10);
  EXPECT_EQ(uint8_t(out[17]), 0x20);
  EXPECT_EQ(out.substr(out.size() - 18), "TRUEVISION-XFILE.\0"s);
  TRead r;
  Read(r, out);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(r.Bitmap), IEBitmapToRgba(b)).MaxChannelDiff, 0);
  EXPECT_EQ(r.Params.TGAAuthor, "Ann");
  EXPECT_EQ(r.Params.TGAJobName, "Job");
  EXPECT_EQ(r.Params.TGADate, params.TGADate);
  EXPECT_EQ(r.Params.TGAKeyColor, params.TGAKeyColor);
  EXPECT_DOUBLE_EQ(r.Params.TGAAspectRatio, 1.0);
  EXPECT_DOUBLE_EQ(r.Params.TGAGamma, 2.2);
}

TEST(TgaWriter, PacketsOfARow) {
  TIEBitmap b;
  b.Allocate(300, 2, ie24RGB);
  uint8_t* r0 = static_cast<uint8_t*>(b.Scanline(0));
  for (int x = 0; x < 300; x++) r0[x * 3] = uint8_t(x), r0[x * 3 + 1] = uint8_t(x >> 8), r0[x * 3 + 2] = 0;
  std::memset(b.Scanline(1), 9, 600);  // 200 equal pixels, then 100 more
  uint8_t* r1 = static_cast<uint8_t*>(b.Scanline(1));
  for (int x = 200; x < 300; x++) r1[x * 3] = uint8_t(x), r1[x * 3 + 1] = 1, r1[x * 3 + 2] = 0;
  TIOParamsVals params(nullptr);
  const std::string out = Write(b, params);
  size_t p = 18 + 1;  // header and the ID's zero byte
  std::vector<int> heads;
  // Walks the packets by pixel count, not to the end of the output, because the extension area and
  // footer follow. A run packet holds one pixel of three bytes after its head, a raw packet n of
  // them.
  for (int pixels = 0; pixels < 600;) {
    const uint8_t head = uint8_t(out[p]);
    const int n = (head & 127) + 1;
    heads.push_back(head);
    p += 1 + 3 * ((head & 128) ? 1 : n);
    pixels += n;
  }
  // Raw packets stop at 127 pixels and runs at 128, and no packet crosses a row: 127 + 127 + 46 =
  // 300, then 128 + 72 = 200 equal pixels and 100 raw ones.
  EXPECT_EQ(heads, (std::vector<int>{126, 126, 45, 0x80 | 127, 0x80 | 71, 99}));
}

TEST(TgaWriter, MaskWrites32BitUncompressed) {
  TIEBitmap b;
  FillPattern(b, 4, 2, 2);
  TIEMask mask;
  mask.AllocateBits(4, 2, 8);
  mask.Fill(255);
  mask.SetPixel(1, 1, 17);
  mask.SyncFull();
  TIOParamsVals params(nullptr);
  const std::string out = Write(b, params, &mask);
  // The default is run-length, so this shows that the mask made the writer switch to raw pixels
  // and record it in the caller's parameters.
  EXPECT_FALSE(params.TGACompressed);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[16], 32);
  TRead r;
  Read(r, out);
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(r.Mask->GetPixel(1, 1), 17);
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 255);
}

// Every depth, raw and run-length, read by Pillow and by our reader.
TEST(TgaWriter, ReadBackByPillowAndOurReader) {
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  TIEBitmap rgb;
  FillPattern(rgb, 23, 7, 5);
  // Few colours, so that the palette depths keep every pixel.
  TIEBitmap few;
  few.Allocate(23, 7, ie24RGB);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 23; x++) {
      uint8_t* p = static_cast<uint8_t*>(few.Scanline(y)) + x * 3;
      // Four blues and three greens give 12 colours, which fit the 16 entries of a 4-bit palette.
      p[0] = uint8_t((x % 4) * 80), p[1] = uint8_t((y % 3) * 100), p[2] = 40;
    }
  TIEMask mask;
  mask.AllocateBits(23, 7, 8);
  mask.Fill(200);
  mask.SyncFull();
  const struct {
    const char* Name;
    TIEBitmap* Source;
    int Bits, Samples;
    bool Rle;
    TIEMask* Mask;
  } cases[] = {
      {"d1.tga", &rgb, 1, 1, false, nullptr},   {"d4.tga", &few, 4, 1, false, nullptr},
      {"d8.tga", &few, 8, 1, false, nullptr},   {"d8r.tga", &few, 8, 1, true, nullptr},
      {"d24.tga", &rgb, 8, 3, false, nullptr},  {"d24r.tga", &rgb, 8, 3, true, nullptr},
      {"d32.tga", &rgb, 8, 3, true, &mask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.Bits;
    params.SamplesPerPixel = c.Samples;
    params.TGACompressed = c.Rle;
    const std::string bytes = Write(*c.Source, params, c.Mask);
    const std::string path = dir + c.Name;
    {
      TFileStream f(path, fmCreate);
      f.Write(bytes.data(), int64_t(bytes.size()));
    }
    TIEBitmap expectedBitmap;
    expectedBitmap.Assign(c.Source);
    // Random colours cannot survive at one bit, so the library's own conversion to ie1g supplies
    // the expected picture.
    if (c.Bits == 1) expectedBitmap.SetPixelFormat(ie1g);
    vtest::RgbaImage expected = IEBitmapToRgba(expectedBitmap);
    if (c.Mask)
      for (size_t i = 3; i < expected.Pixels.size(); i += 4) expected.Pixels[i] = 200;
    // Pillow reads no 4-bit files: those are checked by our reader alone.
    if (c.Bits != 4) {
      std::string why;
      auto peer = vtest::PeerDecode("pillow", path, &why);
      // Removed before the assertion, which would leave the test at once and the file behind. The
      // second call further down covers the 4-bit case.
      std::remove(path.c_str());
      ASSERT_TRUE(peer) << why;
      EXPECT_EQ(vtest::CompareImages(*peer, expected).MaxChannelDiff, 0);
    }
    std::remove(path.c_str());
    TRead r;
    Read(r, bytes);
    ASSERT_FALSE(r.Aborting);
    vtest::RgbaImage ours = IEBitmapToRgba(r.Bitmap);
    // The bitmap and the mask come back separately, so the mask is copied into the alpha bytes
    // before comparing.
    if (r.Mask)
      for (int y = 0; y < 7; y++)
        for (int x = 0; x < 23; x++) ours.Pixel(x, y)[3] = uint8_t(r.Mask->GetPixel(x, y));
    EXPECT_EQ(vtest::CompareImages(ours, expected).MaxChannelDiff, 0);
  }
}

TEST(TgaWriter, ShortWriteSetsTheFlag) {
  TIEBitmap b;
  FillPattern(b, 8, 8, 3);
  TIOParamsVals params(nullptr);
  // 40 bytes leave 22 after the header, too few for 64 random pixels, so the writer must run into
  // the limit.
  TLimitedStream s(40);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteTGAStream(&s, &b, params, p, nullptr);
  EXPECT_TRUE(aborting);
}

}  // namespace tga_test_cpp
