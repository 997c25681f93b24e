// The PNM and WBMP filters: the corpus against netpbm, small fixtures for the
// header rules and the faults, and the writers read back by netpbm and by
// our readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pnmfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace pnm_test_cpp {

using namespace std::string_literals;

// Our reading of a file through the component: by content when Kind is
// iefUnknown, else as that format.
vtest::RgbaImage Decode(const std::string& Path, TIEFileFormatKind Kind = iefUnknown) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  if (Kind == iefUnknown) io.LoadFromFileAuto(Path);
  else io.LoadFromFileFormat(Path, Kind);
  // A load the component gives up on becomes an exception here, so no caller compares the pixels
  // of a failed read.
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

// The callback ignores the bytes it is handed and decodes from the path without naming a format,
// so recognition by content is exercised along with the reader.
TEST(PnmConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "pnm");
  vtest::ConformanceOptions opt;
  opt.Peer = "netpbm";
  // 16-bit samples: netpbm rounds where we keep the high byte or truncate.
  opt.Tolerance = 1;
  vtest::RunConformance(*suite, opt,
                        [](const std::vector<uint8_t>&, const std::string& path) { return Decode(path); });
}

TEST(WbmpConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "wbmp");
  vtest::ConformanceOptions opt;
  opt.Peer = "netpbm";
  vtest::RunConformance(*suite, opt, [](const std::vector<uint8_t>&, const std::string& path) {
    // WBMP has no magic number to recognise, so the format is named instead of being found from
    // the content. No tolerance is set, as two-level pixels need no rounding.
    return Decode(path, iefWBMP);
  });
}

// Everything one read writes to. Read does not clear Aborting, so each case starts with a new
// TRead; reusing one could carry an earlier refusal over.
struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
};

// Reads Bytes with the reader; the result holds bitmap, params and the flag.
template <class Reader>
void Read(TRead& R, const std::string& Bytes, Reader Fn, bool ParamsOnly = false) {
  // The length comes from the string's size, so zero bytes in the header or the pixels count as
  // data.
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  Fn(&s, &R.Bitmap, R.Params, p, ParamsOnly);
}

// Gives the colour as decimal "red,green,blue", so tables can hold it as text and a failed check
// prints readable values.
std::string Pixel(TIEBitmap& B, int X, int Y) {
  const TIEColorTripleRec c = B.GetPixelAsRGB(X, Y);
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

TEST(PnmReader, AsciiBitmapWithComment) {
  TRead r;
  Read(r, "P1\n#  a comment  \n3 2\n0 1 0\n1 0 1\n", IEReadPNMStream);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
  ASSERT_EQ(r.Bitmap.Width(), 3);
  // Three pixels fill the top three bits, and the mask drops the five spare ones. P1 writes black
  // as 1 while the bitmap stores the opposite bit, so the row 0 1 0 becomes 101, or 0xA0, and 1 0
  // 1 becomes 010, or 0x40.
  EXPECT_EQ(static_cast<uint8_t*>(r.Bitmap.Scanline(0))[0] & 0xE0, 0xA0);
  EXPECT_EQ(static_cast<uint8_t*>(r.Bitmap.Scanline(1))[0] & 0xE0, 0x40);
  ASSERT_EQ(r.Params.PNMComments->Count(), 1);
  // The stored text has lost its # and the blanks at both ends, while the blank inside it stays.
  EXPECT_EQ(r.Params.PNMComments->Get(0), "a comment");
  // The header carries no resolution, so the default is expected.
  EXPECT_EQ(r.Params.DpiX, IEDefaultDpiX);
}

// Comments between the samples of the ASCII forms are passed over, as
// netpbm does: their digits are no pixels.
TEST(PnmReader, CommentsInsideAsciiPixelsMatchNetpbm) {
  if (!vtest::HaveProgram("pamtopam")) GTEST_SKIP() << "netpbm is missing";
  // Each file puts digits inside a comment, so a reader that counted them would shift the pixels
  // after it. In the CR case the rows must be 010 and 101: the carriage return ends the comment,
  // and its 111 is dropped.
  const struct {
    const char* Name;
    const char* Ext;
    std::string Bytes;
  } cases[] = {
      {"P1, comment line between rows", ".pbm", "P1\n4 3\n0110\n# 1111 0000\n1001\n0101\n"},
      {"P1, comment after digits on a row", ".pbm", "P1\n4 2\n01 10 # 11 11\n1001\n"},
      {"P1, comment ending with CR", ".pbm", "P1 3 2\n010#111\r101\n"},
      {"P2, comment between samples", ".pgm", "P2 3 2 255\n10 20 # 99 99\n30\n40 50 60\n"},
      {"P3, comment between channels", ".ppm", "P3 2 1 255\n1 2 #7 7 7\n3 4 5 6\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTestFile pathFile(std::string("comment") + c.Ext, c.Bytes);
    const std::string& path = pathFile.Path();
    std::string why;
    const auto peer = vtest::PeerDecode("netpbm", path, &why);
    ASSERT_TRUE(peer) << why;
    const vtest::RgbaImage ours = Decode(path, iefPXM);
    const vtest::ImageDiff d = vtest::CompareImages(ours, *peer);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
  }
}

// One pixel's colour for each small file; "" when the reader must refuse it.
TEST(PnmReader, SamplesAndFaults) {
  // The s suffix keeps the zero byte of the last sample, where a plain literal would end. The
  // samples are 0x1234, 0xABCD and 0x00FF, whose high bytes are 18, 171 and 0.
  const std::string wide6 = std::string("P6 1 1 65535\n") + "\x12\x34\xAB\xCD\x00\xFF"s;
  // Scaled samples are value * 255 / maxval, rounded down: 7 of 15 gives 119, and 500 of 1000
  // gives 127 from 127.5. Values above maxval count as maxval, so 200 of 15 gives 255. The huge
  // case claims 10,000,000,000 samples, more than 32 bits can count, with a single byte behind
  // them.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Colour;
  } cases[] = {
      {"P5 maxval 15 scales", std::string("P5 2 1 15\n") + "\x0F\x07", "255,255,255"},
      {"P5 maxval 15, second", std::string("P5 1 1 15\n") + "\x07", "119,119,119"},
      {"P5 sample above maxval clamps", std::string("P5 1 1 15\n") + "\xC8", "255,255,255"},
      {"P5 16-bit reads two bytes a sample", std::string("P5 1 1 65535\n") + "\x80\x00"s, "127,127,127"},
      {"P5 16-bit, maxval 1000", std::string("P5 1 1 1000\n") + "\x01\xF4", "127,127,127"},
      {"P2 sample above maxval clamps", "P2 1 1 100\n250\n", "255,255,255"},
      {"P3 scales each channel", "P3 1 1 100\n100 50 0\n", "255,127,0"},
      {"P6 below 256 is not scaled", std::string("P6 1 1 100\n") + "\x0A\x14\x1E", "10,20,30"},
      {"P6 16-bit keeps the high bytes", wide6, "18,171,0"},
      {"maxval 0 is passed over for the next token", std::string("P5 1 1 0 255 ") + "\x40", "64,64,64"},
      {"maxval above 65535", std::string("P5 1 1 65536\n") + "\x00\x00"s, ""},
      {"P6 maxval above 65535", std::string("P6 1 1 70000\n") + "\x00\x00\x00\x00\x00\x00"s, ""},
      {"no maxval", "P5 1 1", ""},
      {"unknown magic", "P7 1 1 255\n\x01", ""},
      {"zero width", std::string("P5 0 ") , ""},
      {"short raw rows", std::string("P6 2 2 255\n") + "\x01\x02\x03", ""},
      {"short ASCII samples", "P2 2 2 255\n1 2 3", ""},
      {"short ASCII bits", "P1 4 4 0101", ""},
      {"huge size from a tiny file", "P5 100000 100000 255\n\x01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    Read(r, c.Bytes, IEReadPNMStream);
    if (!*c.Colour) {
      EXPECT_TRUE(r.Aborting);
      // After a refusal nothing is asked of the bitmap, since it need not hold a pixel at (0, 0).
      continue;
    }
    ASSERT_FALSE(r.Aborting);
    // Just the first pixel is compared, which is why the second sample of the maxval 15 case has a
    // 1 x 1 case of its own.
    EXPECT_EQ(Pixel(r.Bitmap, 0, 0), c.Colour);
  }
}

TEST(PnmReader, SixteenBitNativeAndParamsOnly) {
  const std::string bytes = std::string("P6 1 1 65535\n") + "\x12\x34\xAB\xCD\x00\xFF"s;
  TRead r;
  // With this set the samples stay 16 bits wide; the same bytes read without it give 18,171,0 in
  // SamplesAndFaults.
  r.Params.NativePixelFormat = true;
  Read(r, bytes, IEReadPNMStream);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ieRGB48);
  const uint16_t* p = static_cast<const uint16_t*>(r.Bitmap.Scanline(0));
  // The file stores the high byte first, so the bytes 12 34 must arrive as the number 0x1234
  // whatever the machine's own byte order.
  EXPECT_EQ(p[0], 0x1234);
  EXPECT_EQ(p[1], 0xABCD);
  EXPECT_EQ(p[2], 0x00FF);
  TRead q;
  // Reading parameters alone fills in the size and depth but leaves the bitmap unallocated. A
  // second TRead is needed because the first bitmap already has a width.
  Read(q, bytes, IEReadPNMStream, true);
  EXPECT_FALSE(q.Aborting);
  EXPECT_EQ(q.Params.BitsPerSample, 16);
  EXPECT_EQ(q.Params.SamplesPerPixel, 3);
  EXPECT_EQ(q.Params.Width, 1);
  EXPECT_EQ(q.Bitmap.Width(), 0);
}

TEST(PnmReader, TokenAndTest) {
  // The 15 bytes are 4 for the magic line, 8 for the comment line and 3 for "12.", where the full
  // stop serves as the separator after the number.
  TIEMemStream s("P6 \n# note \n12.", 15);
  std::string t;
  IEReadPNMToken(&s, t);
  EXPECT_EQ(t, "P6");
  IEReadPNMToken(&s, t);
  // A comment comes back as one token that keeps its # but loses the blanks around its text. The
  // blank and line feed after P6 have not produced an empty token in between.
  EXPECT_EQ(t, "#note");
  IEReadPNMToken(&s, t);
  EXPECT_EQ(t, "12");
  EXPECT_EQ(s.Position(), 15);  // the separator after the word is consumed
  // A caller therefore can't recognise the end of the data from the token alone, because the old
  // word looks like a new one.
  IEReadPNMToken(&s, t);
  EXPECT_EQ(t, "12");  // at the end the token is left as it was
  for (const char* no : {"GIF89a", "P6 0 5 255\n", "P9 5 5 255\n"}) {
    TIEMemStream n(no, int32_t(std::strlen(no)));
    EXPECT_FALSE(IEIsPNMStream(&n)) << no;
    // The test puts the stream back where it was, so another format's test or a reader can start
    // from the same byte.
    EXPECT_EQ(n.Position(), 0);
  }
}

// ---------------------------------------------------------------------------
// Writers

std::string Write(TIEBitmap& B, TIOParamsVals& Params,
                  void (*Fn)(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&), bool* Failed = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  Fn(&s, &B, Params, p);
  if (Failed) *Failed = aborting;
  // Built from pointer and length, because the written data may hold zero bytes.
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

using TShortStream = TLimitedStream;

// The fixed seed gives the same pixels on each run. W * 3 bytes are filled per row, so any padding
// after them is left alone.
void FillPattern(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  TestRng rng(7);
  for (int y = 0; y < H; y++) {
    uint8_t* row = static_cast<uint8_t*>(B.Scanline(y));
    for (int i = 0; i < W * 3; i++) row[i] = rng.Byte();
  }
}

TEST(PnmWriter, CommentsAndHeader) {
  TIEBitmap b;
  FillPattern(b, 2, 1);
  TIOParamsVals params(nullptr);
  params.PNMComments->Add("one");
  params.PNMComments->Add("two");
  const std::string out = Write(b, params, IEWritePNMStream);
  // The 25 characters are 4 for the magic line, 6 for each comment line, 1 for the empty line
  // between them and 8 for the size line. The two pixels add 6 bytes.
  EXPECT_EQ(out.substr(0, 25), "P6 \n# one\n\n# two\n2 1 255\n");
  EXPECT_EQ(out.size(), 25u + 6);
}

// Each form written to a file, read by netpbm and by our reader.
TEST(PnmWriter, ReadBackByNetpbmAndOurReader) {
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  TIEBitmap rgb;
  // The width of 37 fits no round row size: one-bit rows need 5 bytes with 3 bits spare, and
  // 24-bit rows take 111 bytes. A writer that let row padding into the file would be caught.
  FillPattern(rgb, 37, 11);
  TIEBitmap bits;
  // The one-bit source is a converted copy, so rgb keeps its 24-bit pixels for the other cases.
  bits.Assign(&rgb);
  bits.SetPixelFormat(ie1g);
  const struct {
    const char* Name;
    TIEBitmap* Source;
    int Bits, Samples;
    const char* Magic;
    bool Grey;
  } cases[] = {
      {"p4.pbm", &bits, 1, 1, "P4 ", false},
      {"p5.pgm", &rgb, 8, 1, "P5 ", true},
      {"p6.ppm", &rgb, 8, 3, "P6 ", false},
      {"p6-16.ppm", &rgb, 16, 3, "P6 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.Bits;
    params.SamplesPerPixel = c.Samples;
    const std::string bytes = Write(*c.Source, params, IEWritePNMStream);
    ASSERT_EQ(bytes.substr(0, 3), c.Magic);
    if (c.Bits == 16) {
      // The header has to be checked because the pixels can't tell: an 8-bit file would pass the
      // comparisons below just as well.
      EXPECT_NE(bytes.find(" 65535\n"), std::string::npos);
    }
    const std::string path = dir + c.Name;
    {
      // The inner block closes the stream before netpbm opens the file.
      TFileStream f(path, fmCreate);
      f.Write(bytes.data(), int64_t(bytes.size()));
    }
    vtest::RgbaImage expected = IEBitmapToRgba(*c.Source);
    if (c.Grey) {
      for (size_t i = 0; i < expected.Pixels.size(); i += 4) {
        // The grey file holds one level per pixel, so the expected picture is reduced with
        // IEGrayLevel too. Alpha, the fourth byte, is left as it is.
        const uint8_t g = uint8_t(IEGrayLevel(expected.Pixels[i], expected.Pixels[i + 1], expected.Pixels[i + 2]));
        expected.Pixels[i] = expected.Pixels[i + 1] = expected.Pixels[i + 2] = g;
      }
    }
    std::string why;
    auto peer = vtest::PeerDecode("netpbm", path, &why);
    ASSERT_TRUE(peer) << why;
    // Netpbm's reading comes first, since a mistake shared by our writer and our reader would
    // cancel out in the second comparison.
    EXPECT_EQ(vtest::CompareImages(*peer, expected).MaxChannelDiff, 0);
    EXPECT_EQ(vtest::CompareImages(Decode(path, iefPXM), expected).MaxChannelDiff, 0);
    std::remove(path.c_str());
  }
}

// True when the writer reports a stream that takes only Limit bytes.
bool ShortWriteFlagged(TIEBitmap& B, void (*Fn)(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&),
                       int64_t Limit) {
  TIOParamsVals params(nullptr);
  TShortStream s(Limit);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  Fn(&s, &B, params, p);
  return aborting;
}

TEST(PnmWriter, ShortWriteSetsTheFlag) {
  TIEBitmap b;
  FillPattern(b, 8, 8);
  // The header "P6 8 8 255" with its line feed takes 11 bytes, so a limit of 30 cuts the data 19
  // bytes into the first 24-byte row.
  EXPECT_TRUE(ShortWriteFlagged(b, IEWritePNMStream, 30));
}

// The component's saves: the file keeps 48-bit pixels, the stream does not.
TEST(PnmComponent, FileKeeps48BitStreamWrites8) {
  TIEBitmap b;
  b.Allocate(2, 1, ieRGB48);
  uint16_t* p = static_cast<uint16_t*>(b.Scanline(0));
  // The samples run from 0x1111 to 0x6666, so the high bytes of the first pixel are 17, 34 and 51,
  // the colour expected at the end.
  for (int i = 0; i < 6; i++) p[i] = uint16_t(0x1111 * (i + 1));
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  const std::string path = ImagelibTestTempDir() + "rgb48.ppm";
  std::filesystem::create_directories(ImagelibTestTempDir());
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefPXM);
  const std::vector<uint8_t> file = vtest::ReadFileBytes(path);
  // Thirteen bytes of header and the first 16-bit sample.
  const std::string head(file.begin(), file.begin() + 15);
  EXPECT_EQ(head, "P6 2 1 65535\n\x11\x11");
  std::remove(path.c_str());
  TMemoryStream s;
  io.SaveToStream(&s, iefPXM);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 10), "P6 2 1 255");
  // And back through the stream load.
  s.SetPosition(0);
  TIEBitmap back;
  // A fresh bitmap is attached so that the load cannot pass on pixels left over in b.
  io.SetAttachedIEBitmap(&back);
  io.LoadFromStream(&s);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefPXM);
  EXPECT_EQ(back.Width(), 2);
  EXPECT_EQ(Pixel(back, 0, 0), "17,34,51");
}

// ---------------------------------------------------------------------------
// WBMP

TEST(Wbmp, HeaderIntegersAndReadBack) {
  TIEBitmap b;
  b.Allocate(200, 100, ie1g);
  TestRng rng(3);
  for (int y = 0; y < 100; y++) {
    uint8_t* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int i = 0; i < 25; i++) row[i] = rng.Byte();
  }
  TIOParamsVals params(nullptr);
  const std::string out = Write(b, params, IEWriteWBMPStream);
  // After two zero bytes come the sizes in groups of seven bits, with the top bit set on all but
  // the last byte. 200 is 1 * 128 + 72, giving 81 48, and 100 fits in the single byte 64. The
  // explicit length keeps the leading zeros.
  ASSERT_EQ(out.substr(0, 5), std::string("\x00\x00\x81\x48\x64", 5));
  ASSERT_EQ(out.size(), 5u + 25 * 100);
  TRead r;
  Read(r, out, IEReadWBMPStream);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.Width(), 200);
  ASSERT_EQ(r.Bitmap.Height(), 100);
  // 200 pixels fill exactly 25 bytes, so whole bytes can be compared with no spare bits to mask.
  for (int y = 0; y < 100; y++) ASSERT_EQ(std::memcmp(r.Bitmap.Scanline(y), b.Scanline(y), 25), 0) << y;
  // Through wbmptopbm as well.
  const std::string path = ImagelibTestTempDir() + "w.wbmp";
  std::filesystem::create_directories(ImagelibTestTempDir());
  {
    TFileStream f(path, fmCreate);
    f.Write(out.data(), int64_t(out.size()));
  }
  std::string why;
  auto peer = vtest::PeerDecode("netpbm", path, &why);
  ASSERT_TRUE(peer) << why;
  // Reading back our own file would also succeed if writer and reader both swapped black and
  // white; netpbm's picture settles which is which.
  EXPECT_EQ(vtest::CompareImages(*peer, IEBitmapToRgba(b)).MaxChannelDiff, 0);
  std::remove(path.c_str());
}

TEST(Wbmp, LargeImagesAreReducedTo255) {
  TIEBitmap b;
  FillPattern(b, 600, 300);
  TIOParamsVals params(nullptr);
  const std::string out = Write(b, params, IEWriteWBMPStream);
  TRead r;
  Read(r, out, IEReadWBMPStream);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.Width(), 255);
  // Both sides shrink by the same factor: 300 * 255 / 600 is 127.5, rounded down to 127.
  EXPECT_EQ(r.Bitmap.Height(), 127);
  EXPECT_EQ(b.Width(), 600);  // the caller's bitmap is left alone
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
}

TEST(Wbmp, FaultsSetTheFlag) {
  // The lengths are given because the strings contain zero bytes. In the cut header, 82 promises
  // another size byte that never comes. The cut rows are 16 x 4 pixels, which need 8 bytes and
  // have 3. FF FF 7F stands for 2,097,151, claimed for both sides with one byte of pixels.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"type 1", std::string("\x01\x00\x02\x02\x00\x00", 6)},
      {"fixed header", std::string("\x00\x01\x02\x02\x00\x00", 6)},
      {"zero width", std::string("\x00\x00\x00\x02\x00\x00", 6)},
      {"header cut short", std::string("\x00\x00\x82", 3)},
      {"rows cut short", std::string("\x00\x00\x10\x04\x00\x00\x00", 7)},
      {"huge size from a tiny file", std::string("\x00\x00\xFF\xFF\x7F\xFF\xFF\x7F\x00", 9)},
  };
  for (const auto& c : cases) {
    TRead r;
    Read(r, c.Bytes, IEReadWBMPStream);
    EXPECT_TRUE(r.Aborting) << c.Name;
  }
  TIEBitmap b;
  b.Allocate(16, 16, ie1g);
  // The header takes 4 of the 10 bytes, so the stream is full after three of the sixteen 2-byte
  // rows.
  EXPECT_TRUE(ShortWriteFlagged(b, IEWriteWBMPStream, 10));
}

}  // namespace pnm_test_cpp
