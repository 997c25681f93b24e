// The PCX and DCX filters: the corpus against Pillow and pcxtoppm (the DCX
// file page by page), small fixtures for the layouts, runs and faults, the
// writer read back by the peers and by our reader, and the DCX insertion.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pcxfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace pcx_test_cpp {

using namespace std::string_literals;

std::string ToString(TStream& S) {
  std::string out(size_t(S.Size()), '\0');
  S.SetPosition(0);
  S.Read(out.data(), S.Size());
  return out;
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  TFileStream f(Path, fmCreate);
  f.Write(Bytes.data(), int64_t(Bytes.size()));
}

uint32_t U32(const std::string& B, size_t At) {
  return uint32_t(uint8_t(B[At])) | uint32_t(uint8_t(B[At + 1])) << 8 | uint32_t(uint8_t(B[At + 2])) << 16 |
         uint32_t(uint8_t(B[At + 3])) << 24;
}

vtest::RgbaImage DecodePcx(const std::string& Path, TIEFileFormatKind Kind, int Page = 0) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->DCXPageIndex = Page;
  io.LoadFromFileFormat(Path, Kind);
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

TEST(PcxConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "pcx");
  for (const char* peer : {"pillow", "netpbm"}) {
    SCOPED_TRACE(peer);
    vtest::ConformanceOptions opt;
    opt.Extensions = {".pcx"};
    opt.Peer = peer;
    // Pillow reads the planes of a 16-colour file in another order; pcxtoppm
    // and ImageMagick agree with us and with the format (plane k adds 2^k).
    if (std::string(peer) == "pillow") opt.Skip["pillow/p_4_planes.pcx"] = "Pillow orders the bit planes otherwise";
    vtest::RunConformance(*suite, opt, [](const std::vector<uint8_t>&, const std::string& path) {
      return DecodePcx(path, iefPCX);
    });
  }
  // The DCX file: every page against Pillow's reading of the page's bytes
  // as a PCX file of its own, and against ImageMagick's page.
  const std::string dcx = suite->Dir() + "/pillow/hopper.dcx";
  const std::string bytes = [&] {
    TFileStream f(dcx, fmOpenRead);
    return ToString(f);
  }();
  std::vector<uint32_t> offsets;
  for (size_t at = 4; U32(bytes, at) != 0; at += 4) offsets.push_back(U32(bytes, at));
  ASSERT_GE(offsets.size(), 1u);
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < offsets.size(); i++) {
    SCOPED_TRACE("page " + std::to_string(i));
    const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : bytes.size();
    const std::string page = dir + "dcx-page.pcx";
    WriteFile(page, bytes.substr(offsets[i], end - offsets[i]));
    std::string why;
    auto peer = vtest::PeerDecode("pillow", page, &why);
    std::remove(page.c_str());
    ASSERT_TRUE(peer) << why;
    const vtest::RgbaImage ours = DecodePcx(dcx, iefDCX, int(i));
    EXPECT_EQ(vtest::CompareImages(ours, *peer).MaxChannelDiff, 0);
    const vtest::CommandResult magick = vtest::RunCommand(
        "convert-im6.q16 " + vtest::ShellQuote(dcx + "[" + std::to_string(i) + "]") + " -depth 8 pam:-");
    ASSERT_TRUE(magick.Ok()) << magick.Stderr;
    EXPECT_EQ(vtest::CompareImages(ours, vtest::ParseNetpbm(magick.Stdout)).MaxChannelDiff, 0);
  }
}

// ---------------------------------------------------------------------------
// Reader fixtures

// A 128-byte header.
std::string Header(int Bits, int Planes, int W, int H, int Bpl, int Enc = 1, int DpiX = 72, int DpiY = 72,
                   int Manufacturer = 10, int XMin = 0, int YMin = 0) {
  std::string h(128, '\0');
  auto put16 = [&](size_t at, int v) { h[at] = char(v), h[at + 1] = char(v >> 8); };
  h[0] = char(Manufacturer);
  h[1] = 5;
  h[2] = char(Enc);
  h[3] = char(Bits);
  put16(4, XMin);
  put16(6, YMin);
  put16(8, XMin + W - 1);
  put16(10, YMin + H - 1);
  put16(12, DpiX);
  put16(14, DpiY);
  // Header palette: entry i is (i * 16, 255 - i * 16, i) in red, green, blue.
  for (int i = 0; i < 16; i++) {
    h[size_t(16 + i * 3)] = char(i * 16);
    h[size_t(17 + i * 3)] = char(255 - i * 16);
    h[size_t(18 + i * 3)] = char(i);
  }
  h[65] = char(Planes);
  put16(66, Bpl);
  return h;
}

// The 256-colour trailer: entry i is (i, 2i, 255 - i).
std::string Trailer() {
  std::string t = "\x0C"s;
  for (int i = 0; i < 256; i++) t += std::string{char(i), char(2 * i), char(255 - i)};
  return t;
}

using TRead = TFilterReadState;

void Read(TRead& R, const std::string& Bytes, bool ParamsOnly = false) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  IEReadPCXStream(&s, &R.Bitmap, R.Params, int64_t(Bytes.size()), p, ParamsOnly);
}

std::string Pixel(TIEBitmap& B, int X, int Y) {
  const TIEColorTripleRec c = B.GetPixelAsRGB(X, Y);
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

// Pixels (0,0) and (last,last) of each small file; an empty first colour
// when the reader must set the flag.
TEST(PcxReader, LayoutsAndFaults) {
  // Four planes of one bit: pixel 0 has bits 0 and 2 (index 5), pixel 1 bit 3
  // (index 8).
  const std::string planes4 = "\x80\x00"s + "\x00\x00"s + "\x80\x00"s + "\x40\x00"s;
  const struct {
    const char* Name;
    std::string Bytes;
    const char* First;
    const char* Last;
  } cases[] = {
      {"1 bit", Header(1, 1, 9, 1, 2) + "\x80\x80"s, "255,255,255", "255,255,255"},
      {"4 bits one plane", Header(4, 1, 3, 1, 2) + "\x1F\x20"s, "16,239,1", "32,223,2"},
      {"8 bits", Header(8, 1, 2, 2, 2) + "\x01\x02\x03\xC1\xFF"s + Trailer(), "1,2,254", "255,254,0"},
      {"24 bits in three planes", Header(8, 3, 2, 1, 2) + "\x0A\x0B\x14\x15\x1E\x1F"s, "10,20,30", "11,21,31"},
      {"four planes of one bit", Header(1, 4, 2, 1, 2) + planes4, "80,175,5", "128,127,8"},
      // One run of four covers the two plane lines of both rows.
      {"run across plane lines and rows", Header(8, 3, 2, 2, 2) + "\x01\x02\x03\x04\xC4\x09\x05\x06\x07\x08"s,
       "1,3,9", "9,6,8"},
      {"raw encoding", Header(8, 3, 1, 1, 2, 0) + "\x01\x00\x02\x00\x03\x00"s, "1,2,3", "1,2,3"},
      {"not a PCX", Header(8, 3, 1, 1, 2, 1, 72, 72, 9) + "\x01\x02\x03"s, "", ""},
      {"16 bits per plane", Header(16, 1, 1, 1, 2) + "\x01\x02"s, "", ""},
      {"encoding 2", Header(8, 3, 1, 1, 2, 2) + "\x01\x02\x03"s, "", ""},
      {"window upside down", Header(8, 3, 1, 1, 2, 1, 72, 72, 10, 5, 5).replace(8, 2, "\x01\x00"s) + "\x01"s, "", ""},
      {"line shorter than the width", Header(8, 3, 4, 1, 2) + std::string(12, '\x01'), "", ""},
      {"two planes are not decoded", Header(1, 2, 8, 1, 2) + std::string(4, '\x01'), "", ""},
      {"2 bits are not decoded", Header(2, 1, 8, 1, 2) + std::string(2, '\x01'), "", ""},
      {"huge window from a tiny file", Header(8, 3, 65535, 65535, 65535) + "\xFF\x00"s, "", ""},
      {"data cut short", Header(8, 3, 2, 2, 2) + "\x01\x02\x03\x04\x05\x06"s, "", ""},
      {"8 bits without room for a palette", Header(8, 1, 2, 1, 2) + "\x01\x02"s, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    Read(r, c.Bytes);
    if (!*c.First) {
      EXPECT_TRUE(r.Aborting);
      continue;
    }
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(Pixel(r.Bitmap, 0, 0), c.First);
    EXPECT_EQ(Pixel(r.Bitmap, r.Bitmap.Width() - 1, r.Bitmap.Height() - 1), c.Last);
  }
}

// Small files of the classes where readers differ, against the peers that
// read them as the format does. A 1-bit picture's set bit is white whatever
// its two header entries (so does Pillow; pcxtoppm paints the entries, which
// shows a white-then-black palette inverted). Plane lines are BytesPerLine
// long, pad byte included (so does pcxtoppm; Pillow takes the pad byte for
// a pixel in pictures of odd width).
TEST(PcxReader, ClassesAgainstPeers) {
  auto oneBit = [](const std::string& Entries) {
    std::string h = Header(1, 1, 8, 2, 2);
    h.replace(16, 6, Entries);
    return h + "\xC1\xF0\x00\x0F\x00"s;
  };
  const struct {
    const char* Name;
    std::string Bytes;
    std::vector<const char*> Peers;
  } cases[] = {
      {"1 bit, palette black and white", oneBit("\x00\x00\x00\xFF\xFF\xFF"s), {"pillow", "netpbm"}},
      {"1 bit, palette white and black", oneBit("\xFF\xFF\xFF\x00\x00\x00"s), {"pillow"}},
      {"1 bit, palette red and blue", oneBit("\xFF\x00\x00\x00\x00\xFF"s), {"pillow"}},
      {"3 x 2 in three planes, lines padded, runs across them",
       Header(8, 3, 3, 2, 4) + "\x0A\x14\x1E\x00\xC5\x28\x32\x3C\x00\x46\x50\x5A\x00\x01\x02\x03\x00\x04\x05\x06\x00"s,
       {"netpbm"}},
      {"four planes of one bit", Header(1, 4, 8, 1, 2) + "\xC1\xF0\x00\xC1\xCC\x00\x2A\x00\x0F\x00"s, {"netpbm"}},
      {"8 bits, 1 x 1", Header(8, 1, 1, 1, 2) + "\x07\x00"s + Trailer(), {"pillow", "netpbm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTestFile pathFile("class.pcx", c.Bytes);
    const std::string& path = pathFile.Path();
    const vtest::RgbaImage ours = DecodePcx(path, iefPCX);
    for (const char* peer : c.Peers) {
      SCOPED_TRACE(peer);
      std::string why;
      const auto theirs = vtest::PeerDecode(peer, path, &why);
      ASSERT_TRUE(theirs) << why;
      const vtest::ImageDiff d = vtest::CompareImages(ours, *theirs);
      EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
    }
  }
  // CGA pictures (2 bits in one plane, the palette byte in the header): no
  // layout of the filter's; refused, though pcxtoppm shows them.
  std::string cga = Header(2, 1, 4, 2, 2);
  cga[16] = '\x10';
  cga += "\x1B\x00\x24\x00"s;
  const TTestFile pathFile("cga.pcx", cga);
  const std::string& path = pathFile.Path();
  std::string why;
  EXPECT_TRUE(vtest::PeerDecode("netpbm", path, &why)) << why;
  EXPECT_THROW(DecodePcx(path, iefPCX), Exception);
}

TEST(PcxReader, ParametersAndResolution) {
  const struct {
    std::string Bytes;
    int Bits, Samples, Palette, DpiX, DpiY;
    TIEPixelFormat Format;
  } cases[] = {
      {Header(8, 3, 2, 1, 2, 1, 0, 300) + "\xC6\x01"s, 8, 3, 0, 300, 300, ie24RGB},
      {Header(1, 4, 2, 1, 2, 1, 150, 75) + "\xC8\x00"s, 4, 1, 16, 150, 75, ie24RGB},
      {Header(1, 1, 2, 1, 2) + "\xC2\x00"s, 1, 1, 2, 72, 72, ie1g},
      {Header(8, 1, 2, 1, 2) + "\xC2\x03"s + Trailer(), 8, 1, 256, 72, 72, ie24RGB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bits * 10 + c.Samples);
    TRead r;
    Read(r, c.Bytes);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Params.BitsPerSample, c.Bits);
    EXPECT_EQ(r.Params.SamplesPerPixel, c.Samples);
    EXPECT_EQ(r.Params.FilePaletteCount, c.Palette);
    EXPECT_EQ(r.Params.DpiX, c.DpiX);
    EXPECT_EQ(r.Params.DpiY, c.DpiY);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format);
    if (c.Palette == 16) {
      EXPECT_EQ(r.Params.FilePalette[3], (TIEColorTripleRec{3, 207, 48}));
    }
    if (c.Palette == 256) {
      EXPECT_EQ(r.Params.FilePalette[3], (TIEColorTripleRec{252, 6, 3}));
    }
  }
  // Parameters only: the bitmap stays as it was, the stream ends past the
  // picture.
  const std::string bytes = Header(8, 3, 5, 4, 6) + "\xFF\x01"s;
  TIEMemStream s(bytes.data(), int32_t(bytes.size()));
  TRead r;
  TIEProgressRec p;
  p.Aborting = &r.Aborting;
  IEReadPCXStream(&s, &r.Bitmap, r.Params, int64_t(bytes.size()), p, true);
  EXPECT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  EXPECT_EQ(r.Params.Width, 5);
  EXPECT_EQ(r.Params.Height, 4);
  EXPECT_EQ(s.Position(), int64_t(bytes.size()));
}

// A window the data cannot fill is refused before anything is allocated;
// a data size past the stream's end is cut to it.
TEST(PcxReader, SizesCheckedBeforeUse) {
  TRead r;
  r.Bitmap.Allocate(1, 1, ie24RGB);
  Read(r, Header(8, 3, 3000, 2000, 3000) + "\xFF\x00"s);
  EXPECT_TRUE(r.Aborting);
  EXPECT_EQ(r.Bitmap.Width(), 1);
  const std::string bytes = Header(8, 1, 2, 1, 2) + "\xC2\x03"s + Trailer();
  TIEMemStream s(bytes.data(), int32_t(bytes.size()));
  TRead q;
  TIEProgressRec p;
  p.Aborting = &q.Aborting;
  IEReadPCXStream(&s, &q.Bitmap, q.Params, int64_t(bytes.size()) + 5000, p, false);
  ASSERT_FALSE(q.Aborting);
  EXPECT_EQ(Pixel(q.Bitmap, 1, 0), "3,6,252");
}

// ---------------------------------------------------------------------------
// Run-length coding

TEST(PcxWriter, RunLengthCodes) {
  auto code = [](const std::vector<uint8_t>& Samples, int Stride = 1, int Index = 0) {
    std::vector<uint8_t> out(Samples.size() * 2 + 1);
    const int n = IEEncodePCXRLE(out.data(), Samples.data(), int32_t(Samples.size()) / Stride, Stride, Index);
    out.resize(size_t(n));
    return out;
  };
  std::vector<uint8_t> sixtyFive(66, 7);
  EXPECT_EQ(code(sixtyFive), (std::vector<uint8_t>{255, 7, 195, 7}));
  EXPECT_EQ(code({1, 200, 2, 3}), (std::vector<uint8_t>{1, 193, 200, 2, 3}));
  // An odd count ends with a literal 0.
  EXPECT_EQ(code({5, 5, 9}), (std::vector<uint8_t>{194, 5, 9, 0}));
  // Every third sample, from index 1.
  EXPECT_EQ(code({0, 4, 0, 0, 4, 0}, 3, 1), (std::vector<uint8_t>{194, 4}));
}

// ---------------------------------------------------------------------------
// Writer

void FillPattern(TIEBitmap& B, int W, int H, uint32_t Seed, int Colours = 0) {
  B.Allocate(W, H, ie24RGB);
  TestRng rng(Seed);
  for (int y = 0; y < H; y++) {
    uint8_t* row = static_cast<uint8_t*>(B.Scanline(y));
    for (int x = 0; x < W; x++) {
      if (Colours) {
        const int k = int(rng.Next() % uint32_t(Colours));
        row[x * 3] = uint8_t(k * 37), row[x * 3 + 1] = uint8_t(k * 91), row[x * 3 + 2] = uint8_t(255 - k * 13);
      } else {
        for (int i = 0; i < 3; i++) row[x * 3 + i] = rng.Byte();
      }
    }
  }
  // A long run of one value, so that the runs of the writer are exercised.
  for (int x = 0; x < std::min(W, 100); x++) std::memset(static_cast<uint8_t*>(B.Scanline(0)) + x * 3, 201, 3);
}

std::string Write(TIEBitmap& B, TIOParamsVals& Params, bool* Failed = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWritePCXStream(&s, &B, Params, p);
  if (Failed) *Failed = aborting;
  return ToString(s);
}

// Every depth, coded and raw, with an odd width, read back by Pillow, by
// pcxtoppm and by our reader.
TEST(PcxWriter, ReadBackByPeersAndOurReader) {
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  TIEBitmap photo, few16, few200;
  FillPattern(photo, 123, 9, 1);
  FillPattern(few16, 123, 9, 2, 15);
  FillPattern(few200, 123, 9, 3, 200);
  const struct {
    const char* Name;
    TIEBitmap* Source;
    int Bits, Samples;
    bool Rle;
  } cases[] = {
      {"d1.pcx", &photo, 1, 1, true},   {"d1raw.pcx", &photo, 1, 1, false}, {"d4.pcx", &few16, 4, 1, true},
      {"d8.pcx", &few200, 8, 1, true},  {"d8raw.pcx", &few200, 8, 1, false}, {"d24.pcx", &photo, 8, 3, true},
      {"d24raw.pcx", &photo, 8, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.Bits;
    params.SamplesPerPixel = c.Samples;
    params.PCXCompression = c.Rle;
    const std::string bytes = Write(*c.Source, params);
    // Every plane line is even.
    EXPECT_EQ((uint8_t(bytes[66]) | uint8_t(bytes[67]) << 8) % 2, 0);
    TIEBitmap expectedBitmap;
    expectedBitmap.Assign(c.Source);
    if (c.Bits == 1) expectedBitmap.SetPixelFormat(ie1g);
    const vtest::RgbaImage expected = IEBitmapToRgba(expectedBitmap);
    const std::string path = dir + c.Name;
    WriteFile(path, bytes);
    // Pillow and pcxtoppm read only run-length coded files, Pillow no 4-bit
    // single-plane ones; ImageMagick 6 reads the raw files but inverts every
    // 1-bit file, whatever its palette says.
    std::vector<std::string> peers;
    if (c.Bits != 1) peers.push_back("imagemagick");
    if (c.Rle) peers.push_back("netpbm");
    if (c.Rle && c.Bits != 4) peers.push_back("pillow");
    for (const std::string& peer : peers) {
      std::string why;
      auto decoded = vtest::PeerDecode(peer, path, &why);
      EXPECT_TRUE(decoded) << why;
      if (decoded) {
        EXPECT_EQ(vtest::CompareImages(*decoded, expected).MaxChannelDiff, 0) << peer;
      }
    }
    std::remove(path.c_str());
    TRead r;
    Read(r, bytes);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(r.Bitmap), expected).MaxChannelDiff, 0);
  }
}

TEST(PcxWriter, OddLinesAndPadding) {
  TIEBitmap b;
  b.Allocate(3, 1, ie24RGB);
  const uint8_t px[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
  std::memcpy(b.Scanline(0), px, 9);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  // Coded: each plane line is three literals and a literal 0.
  EXPECT_EQ(Write(b, params).substr(128), "\x01\x04\x07\x00\x02\x05\x08\x00\x03\x06\x09\x00"s);
  params.PCXCompression = false;
  EXPECT_EQ(Write(b, params).substr(128), "\x01\x04\x07\x00\x02\x05\x08\x00\x03\x06\x09\x00"s);
  // A product of bits and samples the format has no layout for writes 24
  // bits; an empty bitmap writes nothing and sets the flag.
  params.BitsPerSample = 16;
  const std::string wide = Write(b, params);
  EXPECT_EQ(wide[3], 8);
  EXPECT_EQ(wide[65], 3);
  TIEBitmap empty;
  bool failed = false;
  EXPECT_EQ(Write(empty, params, &failed), "");
  EXPECT_TRUE(failed);
}

TEST(PcxWriter, ShortWriteSetsTheFlag) {
  TIEBitmap b;
  FillPattern(b, 40, 40, 4);
  TIOParamsVals params(nullptr);
  TLimitedStream s(300);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWritePCXStream(&s, &b, params, p);
  EXPECT_TRUE(aborting);
}

// ---------------------------------------------------------------------------
// DCX

// A bitmap of one colour and size, told apart by its colour.
void Solid(TIEBitmap& B, uint8_t Value, int W = 5, int H = 3) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++) std::memset(B.Scanline(y), Value, size_t(W) * 3);
}

bool Insert(TStream& S, uint8_t Value, int Index) {
  TIEBitmap b;
  Solid(b, Value);
  TIOParamsVals params(nullptr);
  params.DCXPageIndex = Index;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEInsertDCXPage(&S, &b, params, p);
  return !aborting;
}

// The grey value of each page as our reader sees it.
std::vector<int> Pages(TStream& S) {
  std::vector<int> out;
  S.SetPosition(4);
  const size_t n = IEReadDCXOffsets(&S).size();
  for (size_t i = 0; i < n; i++) {
    TRead r;
    r.Params.DCXPageIndex = int32_t(i);
    TIEProgressRec p;
    p.Aborting = &r.Aborting;
    S.SetPosition(0);
    IEReadDCXStream(&S, &r.Bitmap, r.Params, p, false);
    out.push_back(r.Aborting ? -1 : r.Bitmap.GetPixelAsRGB(0, 0).rgbtRed);
  }
  return out;
}

TEST(DcxContainer, InsertionCases) {
  TMemoryStream s;
  ASSERT_TRUE(Insert(s, 10, 0));
  const std::string one = ToString(s);
  EXPECT_EQ(U32(one, 0), 987654321u);
  EXPECT_EQ(U32(one, 4), 12u);
  EXPECT_EQ(U32(one, 8), 0u);
  EXPECT_EQ(one[12], 10);
  ASSERT_TRUE(Insert(s, 20, 1));   // appends
  ASSERT_TRUE(Insert(s, 30, 0));   // in front
  ASSERT_TRUE(Insert(s, 40, 2));   // between
  EXPECT_EQ(Pages(s), (std::vector<int>{30, 10, 40, 20}));
  // An index past the end rewrites the same pages with a longer table.
  const std::string before = ToString(s);
  ASSERT_TRUE(Insert(s, 50, 9));
  EXPECT_EQ(Pages(s), (std::vector<int>{30, 10, 40, 20}));
  const std::string after = ToString(s);
  EXPECT_EQ(after.size(), before.size() + 4);
  EXPECT_EQ(U32(after, 4 + 4 * 4), 0u);
  EXPECT_EQ(U32(after, 4 + 5 * 4), 0u);
  // ImageMagick lists the pages.
  const std::string path = ImagelibTestTempDir() + "pages.dcx";
  std::filesystem::create_directories(ImagelibTestTempDir());
  WriteFile(path, ToString(s));
  const vtest::CommandResult id = vtest::RunCommand("identify-im6.q16 -format '%w %h\\n' " + vtest::ShellQuote(path));
  std::remove(path.c_str());
  ASSERT_TRUE(id.Ok()) << id.Stderr;
  EXPECT_EQ(std::string(id.Stdout.begin(), id.Stdout.end()), "5 3\n5 3\n5 3\n5 3\n");
}

TEST(DcxContainer, FailuresLeaveTheStream) {
  TMemoryStream s;
  ASSERT_TRUE(Insert(s, 10, 0));
  const std::string before = ToString(s);
  // A page the writer refuses leaves the container as it was.
  TIEBitmap empty;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEInsertDCXPage(&s, &empty, params, p);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(ToString(s), before);
  // A stream of another kind is not touched either.
  TMemoryStream other;
  other.Write("hello world", 11);
  EXPECT_FALSE(Insert(other, 1, 0));
  EXPECT_EQ(ToString(other), "hello world");
}

TEST(DcxContainer, ReadingPages) {
  TMemoryStream s;
  for (int i = 0; i < 3; i++) ASSERT_TRUE(Insert(s, uint8_t(10 * (i + 1)), i));
  // An index past the last page reads the last and is written back.
  TRead r;
  r.Params.DCXPageIndex = 10;
  TIEProgressRec p;
  p.Aborting = &r.Aborting;
  s.SetPosition(0);
  IEReadDCXStream(&s, &r.Bitmap, r.Params, p, false);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.GetPixelAsRGB(0, 0).rgbtRed, 30);
  EXPECT_EQ(r.Params.DCXPageIndex, 2);
  EXPECT_EQ(r.Params.ICOImageIndex, 2);
  // A table without pages passes the test but has nothing to read; a table
  // offset past the end fails the test.
  const std::string empty = "\xB1\x68\xDE\x3A\x00\x00\x00\x00"s;
  const std::string outside = "\xB1\x68\xDE\x3A\x00\x10\x00\x00\x00\x00\x00\x00"s;
  for (const std::string* bytes : {&empty, &outside}) {
    TIEMemStream m(bytes->data(), int32_t(bytes->size()));
    EXPECT_EQ(IEIsDCXStream(&m), bytes == &empty);
    EXPECT_EQ(m.Position(), 0);
    TRead e;
    p.Aborting = &e.Aborting;
    IEReadDCXStream(&m, &e.Bitmap, e.Params, p, false);
    EXPECT_TRUE(e.Aborting);
  }
}

// ---------------------------------------------------------------------------
// Through the component

TEST(PcxComponent, StreamHeadersAndPositions) {
  TIEBitmap b;
  FillPattern(b, 17, 5, 7, 100);
  TIEBitmap loaded;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->BitsPerSample = 8;
  io.Params()->SamplesPerPixel = 1;
  TMemoryStream s;
  s.Write(std::string(100, 'x').data(), 100);
  io.StreamHeaders = true;
  io.SaveToStreamPCX(&s);
  ASSERT_FALSE(io.Aborting);
  const std::string all = ToString(s);
  EXPECT_EQ(all.substr(100, 8), "PCX2\0\0\0\0"s);
  EXPECT_EQ(U32(all, 108), uint32_t(all.size() - 112));
  s.Write("tail", 4);
  TPictorIO in(nullptr);
  in.SetAttachedIEBitmap(&loaded);
  in.StreamHeaders = true;
  s.SetPosition(100);
  in.LoadFromStreamPCX(&s);
  ASSERT_FALSE(in.Aborting);
  EXPECT_EQ(s.Position(), int64_t(all.size()));
  EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(loaded), IEBitmapToRgba(b)).MaxChannelDiff, 0);
  // Without a block the picture reaches the end of the stream: the palette
  // at the end is found though the picture does not start the stream.
  TMemoryStream plain;
  plain.Write(std::string(33, 'y').data(), 33);
  io.StreamHeaders = false;
  io.SaveToStreamPCX(&plain);
  in.StreamHeaders = false;
  plain.SetPosition(33);
  in.LoadFromStreamPCX(&plain);
  ASSERT_FALSE(in.Aborting);
  EXPECT_EQ(in.Params()->FileType, iefPCX);
  EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(loaded), IEBitmapToRgba(b)).MaxChannelDiff, 0);
  // A block that is not a PCX block.
  TMemoryStream wrong;
  wrong.Write("TIFF\0\0\0\0\0\0\0\0", 12);
  wrong.SetPosition(0);
  in.StreamHeaders = true;
  in.LoadFromStreamPCX(&wrong);
  EXPECT_TRUE(in.Aborting);
}

TEST(PcxComponent, DcxSavesHoldOnePage) {
  TIEBitmap b;
  Solid(b, 77);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  TMemoryStream s;
  s.Write(std::string(5000, 'z').data(), 5000);
  io.SaveToStreamDCX(&s);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(Pages(s), (std::vector<int>{77}));
  EXPECT_EQ(ToString(s).find('z'), std::string::npos);
  // The file save, loaded by name and by content.
  const std::string path = ImagelibTestTempDir() + "one.dcx";
  std::filesystem::create_directories(ImagelibTestTempDir());
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefDCX);
  for (bool automatic : {false, true}) {
    TIEBitmap loaded;
    TPictorIO in(nullptr);
    in.SetAttachedIEBitmap(&loaded);
    if (automatic) in.LoadFromFileAuto(path);
    else in.LoadFromFile(path);
    ASSERT_FALSE(in.Aborting);
    EXPECT_EQ(in.Params()->FileType, iefDCX);
    EXPECT_EQ(loaded.GetPixelAsRGB(4, 2).rgbtGreen, 77);
  }
  std::remove(path.c_str());
}

// Headerless pixels have their registry record: loading by format id reads
// them.
TEST(RawPixelsRegistry, LoadByFormatId) {
  TIEFileFormatRec* r = IEFindFileFormatById(iefRawPixels);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->BuiltIn);
  EXPECT_TRUE(r->ReadProc);
  EXPECT_FALSE(r->WriteProc);
  const std::string path = ImagelibTestTempDir() + "pixels.raw";
  std::filesystem::create_directories(ImagelibTestTempDir());
  WriteFile(path, "\x01\x02\x03\x04\x05\x06"s);
  TIEBitmap b(2, 1, ie24RGB);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFileFormat(path, iefRawPixels);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(Pixel(b, 1, 0), "4,5,6");
  EXPECT_EQ(io.Params()->FileType, iefRawPixels);
  // The same through a stream, and the parameters read nothing.
  TIEBitmap c(2, 1, ie24RGB);
  io.SetAttachedIEBitmap(&c);
  TFileStream f(path, fmOpenRead);
  io.LoadFromStreamFormat(&f, iefRawPixels);
  EXPECT_EQ(Pixel(c, 0, 0), "1,2,3");
  io.ParamsFromFileFormat(path, iefRawPixels);
  EXPECT_EQ(io.Params()->FileType, iefRawPixels);
  // Nothing writes them, and no extension names them.
  TMemoryStream out;
  io.SaveToStream(&out, iefRawPixels);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(out.Size(), 0);
  std::remove(path.c_str());
}

}  // namespace pcx_test_cpp
