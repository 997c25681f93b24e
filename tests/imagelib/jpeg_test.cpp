// The JPEG filter and the component's JPEG operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/support/Corpus.h"
#include "tests/support/JpegCompress.h"
#include "tests/support/PictureLimits.h"
#include "tests/support/Process.h"

// After the platform headers: libjpeg defines TRUE and FALSE as macros only
// when they are not yet defined, and the platform declares them as constants.
#include <jpeglib.h>
#include <jerror.h>

namespace jpeg_test_cpp {

std::vector<uint8_t> StreamBytes(TMemoryStream& M) {
  std::vector<uint8_t> b(size_t(M.Size()));
  M.SetPosition(0);
  M.Read(b.data(), M.Size());
  return b;
}

void Picture(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) B.SetPixel24(x, y, {uint8_t(x * 5), uint8_t(y * 7), uint8_t((x * y) & 255)});
}

std::vector<uint8_t> SaveJpeg(TIEBitmap& B, int Quality, TIOParamsVals* From = nullptr) {
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&B);
  if (From) io.Params()->Assign(From);
  io.Params()->JPEGQuality = Quality;
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  EXPECT_FALSE(io.Aborting);
  return StreamBytes(m);
}

// Whether the file holds four components (CMYK or YCCK), by its parameters.
bool IsCmykJpeg(const std::string& Path) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.ParamsFromFileFormat(Path, iefJPEG);
  return !io.Aborting && io.Params()->SamplesPerPixel == 4;
}

TEST(JpegConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "jpeg");
  vtest::ConformanceOptions opt;
  opt.Peer = "djpeg";
  // The peer turns CMYK into RGB its own way; CmykGoesThroughTheLibraryConversion
  // checks these files by the library's conversion.
  opt.Filter = [](const vtest::CorpusEntry& e) { return !IsCmykJpeg(e.FullPath); };
  // Its file ends at the scan header of its 1512 x 2688 picture: with no
  // scan data at all it is refused for that, where the peers paint it grey.
  const std::string noScanData = "pillow/ultrahdr.jpg";
  opt.Skip[noScanData] = "no scan data";
  for (const vtest::CorpusEntry& e : suite->Select("good"))
    if (e.RelPath == noScanData) {
      TPictorIO io(nullptr);
      io.LoadFromFile(e.FullPath);
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(io.AbortMessage, "The file holds no picture data");
      EXPECT_TRUE(io.WorkBitmap()->IsEmpty());
    }
  vtest::RunConformance(*suite, opt, [](const std::vector<uint8_t>&, const std::string& path) {
    TIEBitmap b;
    b.MinFileSize = INT64_MAX;  // a child that times out leaves no temporary file
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.LoadFromFile(path);
    if (io.Aborting) throw Exception("JPEG file not readable");
    vtest::RgbaImage out(b.Width(), b.Height());
    for (int y = 0; y < b.Height(); y++)
      for (int x = 0; x < b.Width(); x++) {
        const TIEColorTripleRec c = b.GetPixel24(x, y);
        uint8_t* p = out.Pixel(x, y);
        p[0] = c.rgbtRed, p[1] = c.rgbtGreen, p[2] = c.rgbtBlue, p[3] = 255;
      }
    return out;
  });
}

TEST(JpegConformance, CmykGoesThroughTheLibraryConversion) {
  VELMORA_REQUIRE_CORPUS(suite, "jpeg");
  int checked = 0;
  std::string wrong;
  for (const vtest::CorpusEntry& e : suite->Select("good")) {
    if (!IsCmykJpeg(e.FullPath)) continue;
    checked++;
    TIEBitmap native, rgb;
    TPictorIO a(nullptr), b(nullptr);
    a.SetAttachedIEBitmap(&native);
    a.SetNativePixelFormat(true);
    a.LoadFromFile(e.FullPath);
    b.SetAttachedIEBitmap(&rgb);
    b.LoadFromFile(e.FullPath);
    if (a.Aborting || b.Aborting || native.PixelFormat() != ieCMYK) {
      wrong += "\n  " + e.RelPath + ": refused or not read as CMYK";
      continue;
    }
    int differ = 0;
    for (int y = 0; y < rgb.Height(); y++)
      for (int x = 0; x < rgb.Width(); x++)
        differ += !(rgb.GetPixel24(x, y) == IEConvertCMYKToRGB(native.GetPixelCMYK(x, y)));
    if (differ) wrong += "\n  " + e.RelPath + ": " + std::to_string(differ) + " pixels differ from the conversion";
  }
  EXPECT_TRUE(wrong.empty()) << wrong;
  EXPECT_GT(checked, 0);
}

TEST(JpegWrite, DecodesAsTheLibrarysOwnCompressor) {
  VELMORA_REQUIRE_PROGRAMS("cjpeg", "djpeg");
  TIEBitmap b;
  Picture(b, 37, 29);
  std::string ppm = "P6\n37 29\n255\n";
  for (int y = 0; y < 29; y++)
    for (int x = 0; x < 37; x++) {
      const TIEColorTripleRec c = b.GetPixel24(x, y);
      ppm += char(c.rgbtRed), ppm += char(c.rgbtGreen), ppm += char(c.rgbtBlue);
    }
  for (int q : {90, 100}) {
    const std::vector<uint8_t> ours = SaveJpeg(b, q);
    const auto theirs = vtest::RunCommand("cjpeg -quality " + std::to_string(q), 30000,
                                          std::vector<uint8_t>(ppm.begin(), ppm.end()));
    ASSERT_TRUE(theirs.Ok()) << theirs.Stderr;
    const auto a = vtest::RunCommand("djpeg -pnm", 30000, ours);
    const auto c = vtest::RunCommand("djpeg -pnm", 30000, theirs.Stdout);
    ASSERT_TRUE(a.Ok()) << a.Stderr;
    EXPECT_EQ(a.Stdout, c.Stdout) << "quality " << q;
    // And our reader gives djpeg's pixels.
    TIEBitmap back;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&back);
    io.LoadFromBuffer(ours.data(), int32_t(ours.size()), 0);
    ASSERT_FALSE(io.Aborting);
    const size_t header = a.Stdout.size() - size_t(37 * 29 * 3);
    for (int y = 0; y < 29; y++)
      for (int x = 0; x < 37; x++) {
        const uint8_t* p = &a.Stdout[header + size_t(y * 37 + x) * 3];
        ASSERT_EQ(back.GetPixel24(x, y), (TIEColorTripleRec{p[2], p[1], p[0]})) << x << "," << y;
      }
  }
}


// The library's file of B's rows with the settings our writer gives it (its
// JFIF header carries the default resolution).
std::vector<uint8_t> LibraryJpeg(TIEBitmap& B, const TIOParamsVals& P) {
  return vtest::JpegCompress(
      B.Width(), B.Height(), 3, JCS_EXT_BGR,
      [&](jpeg_compress_struct& c) {
        c.density_unit = 1;
        c.X_density = UINT16(IEDefaultDpiX);
        c.Y_density = UINT16(IEDefaultDpiY);
        c.dct_method = P.JPEGDCTMethod == 1 ? JDCT_IFAST : P.JPEGDCTMethod == 2 ? JDCT_FLOAT : JDCT_ISLOW;
        c.optimize_coding = P.JPEGOptimalHuffman ? TRUE : FALSE;
        jpeg_set_quality(&c, P.JPEGQuality, TRUE);
        if (P.JPEGProgressive) jpeg_simple_progression(&c);
      },
      [&](int Y) { return static_cast<JSAMPROW>(B.Scanline(Y)); });
}

// Our writer converts and halves the chroma itself, with vectors or plain
// code; the file is the library's own byte for byte, whatever the size (tails
// of the 16-pixel steps, odd columns and rows, bands cut short at the foot)
// and the coding settings. Noise pixels meet every rounding case.
TEST(JpegWrite, OwnColourConversionGivesTheLibrarysFile) {
  struct Case {
    int W, H, Quality;
    bool Progressive, Optimal;
    int Dct;
    bool FileRows;  // rows mapped from a file one at a time
  };
  const Case cases[] = {
      {1, 1, 90, false, false, 0, false},    {2, 3, 90, false, false, 0, false},
      {15, 17, 90, false, false, 0, false},  {16, 16, 100, false, false, 0, false},
      {17, 33, 75, false, false, 0, false},  {33, 47, 90, false, false, 0, false},
      {48, 20, 90, false, false, 0, true},   {70, 35, 100, true, false, 0, false},
      {37, 29, 90, false, true, 1, false},   {64, 18, 50, true, true, 2, true},
      {95, 64, 90, false, false, 0, false},
      {300, 200, 100, false, false, 0, false},  // a file larger than one 64 KB stretch
  };
  const TIEJpegRowConversion before = IEJpegWriteRows;
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    TIEBitmap b;
    if (c.FileRows) b.MinFileSize = 0;
    b.Allocate(c.W, c.H, ie24RGB);
    ASSERT_TRUE(!c.FileRows || b.Location() == ieFile);
    for (int y = 0; y < c.H; y++) {
      uint8_t* row = static_cast<uint8_t*>(b.Scanline(y));
      for (int i = 0; i < c.W * 3; i++) row[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    TIOParamsVals p(nullptr);
    p.JPEGProgressive = c.Progressive;
    p.JPEGOptimalHuffman = c.Optimal;
    p.JPEGDCTMethod = uint8_t(c.Dct);
    p.JPEGQuality = c.Quality;
    const std::vector<uint8_t> theirs = LibraryJpeg(b, p);
    for (TIEJpegRowConversion rows : {jcVectorRows, jcPlainRows}) {
      IEJpegWriteRows = rows;
      const std::vector<uint8_t> ours = SaveJpeg(b, c.Quality, &p);
      EXPECT_TRUE(ours == theirs) << c.W << "x" << c.H << " q" << c.Quality << (rows == jcVectorRows ? " vector" : " plain")
                                  << ": " << ours.size() << " and " << theirs.size() << " bytes";
    }
    IEJpegWriteRows = before;
    // Written in place into a memory stream after what it holds, and through
    // a file's stream: the same bytes after the stream's own.
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.Params()->Assign(&p);
    TMemoryStream m;
    m.WriteBuffer("head", 4);
    io.SaveToStreamJpeg(&m);
    const std::string file = GetTempFileName();
    {
      TFileStream f(file, fmCreate);
      f.WriteBuffer("head", 4);
      io.SaveToStreamJpeg(&f);
    }
    TMemoryStream back;
    back.LoadFromFile(file);
    std::remove(file.c_str());
    EXPECT_TRUE(StreamBytes(m) == StreamBytes(back)) << c.W << "x" << c.H << ": " << m.Size() << " and " << back.Size();
    EXPECT_EQ(m.Size(), int64_t(theirs.size()) + 4);
  }
}

// The reader over Bytes in a memory stream, with the progress record PR (its
// abort flag set up by the caller).
void ReadStream(const std::vector<uint8_t>& Bytes, TIEBitmap& B, TIOParamsVals& P, TIEProgressRec& PR,
                int32_t MaxRows = -1, bool SmoothChroma = true) {
  TMemoryStream m;
  m.Write(Bytes.data(), int64_t(Bytes.size()));
  m.SetPosition(0);
  IEReadJPEGStream(&m, nullptr, &B, P, PR, false, false, false, false, false, false, MaxRows, SmoothChroma);
}

// libjpeg's own decode of a JPEG into blue, green, red rows, top row first,
// at 1/Denominator of the size; warnings (a cut file) are left unprinted.
using LibraryPixels = vtest::JpegPixels;

LibraryPixels LibraryDecode(const std::vector<uint8_t>& Bytes, unsigned Denominator = 1, bool Fancy = true) {
  return vtest::JpegDecompressBGR(Bytes, Denominator, Fancy);
}

// Where B's pixels first differ from Want's, or nothing.
std::string FirstDifference(TIEBitmap& B, const LibraryPixels& Want) {
  if (B.Width() != Want.W || B.Height() != Want.H)
    return "size " + std::to_string(B.Width()) + "x" + std::to_string(B.Height());
  for (int y = 0; y < Want.H; y++) {
    const uint8_t* ours = static_cast<const uint8_t*>(B.Scanline(y));
    const uint8_t* want = &Want.Bgr[size_t(y) * size_t(Want.W) * 3];
    const auto at = std::mismatch(ours, ours + Want.W * 3, want);
    if (at.first != ours + Want.W * 3)
      return "row " + std::to_string(y) + " column " + std::to_string((at.first - ours) / 3) + " channel " +
             std::to_string((at.first - ours) % 3) + ": " + std::to_string(*at.first) + " for " +
             std::to_string(*at.second);
  }
  return std::string();
}

// Noise pixels, W x H, blue, green, red rows: every rounding and clamping
// case of the colour conversion and of the chroma interpolation.
std::vector<uint8_t> NoisePixels(int W, int H, uint32_t Seed) {
  std::vector<uint8_t> px(size_t(W) * size_t(H) * 3);
  for (uint8_t& v : px) v = uint8_t((Seed = Seed * 1664525u + 1013904223u) >> 24);
  return px;
}

// Our reader makes the rows of 2x2-reduced colour pictures itself from the
// library's planes (vector and plain code), and lets the library make every
// other kind; each gives the library's own pixels, whatever the size (the
// 32-pixel steps and their tails, odd columns and rows, bands of 16 rows cut
// at the foot, two chroma columns or fewer), restart markers, progressive
// scans, a cut file, the other reductions, grey, a scaled read and chroma
// repeated rather than interpolated; with the bitmap in memory or in a file
// that maps one row at a time.
TEST(JpegRead, OwnRowsGiveTheLibrarysPixels) {
  enum Kind { k420, k422, k444, kGrey };
  struct Case {
    int W, H;
    Kind Sampling;
    int Quality;
    bool Progressive;
    int Restart;       // MCUs between restart markers, 0 for none
    int Cut;           // bytes cut from the end
    int Scale;         // JPEGScale: 1 full size, 2 half
    bool FileRows;     // the bitmap in a file, one row mapped at a time
  };
  const Case cases[] = {
      {1, 1, k420, 90, false, 0, 0, 1, false},     {4, 3, k420, 90, false, 0, 0, 1, false},
      {5, 1, k420, 100, false, 0, 0, 1, false},    {6, 2, k420, 90, false, 0, 0, 1, true},
      {7, 3, k420, 75, false, 0, 0, 1, false},     {31, 15, k420, 90, false, 0, 0, 1, false},
      {32, 16, k420, 100, false, 0, 0, 1, false},  {33, 17, k420, 90, false, 0, 0, 1, true},
      {63, 31, k420, 90, false, 2, 0, 1, false},   {64, 32, k420, 50, true, 0, 0, 1, false},
      {65, 33, k420, 100, true, 0, 0, 1, true},    {95, 47, k420, 90, false, 1, 0, 1, false},
      {129, 70, k420, 90, false, 0, 900, 1, false}, {100, 49, k420, 90, true, 0, 700, 1, false},
      {66, 34, k420, 90, false, 0, 0, 2, false},   {45, 21, k422, 90, false, 0, 0, 1, false},
      {45, 21, k444, 90, false, 0, 0, 1, true},    {45, 21, kGrey, 90, false, 0, 0, 1, false},
  };
  const TIEJpegRowConversion before = IEJpegReadRows;
  uint32_t seed = 4242;
  for (const Case& c : cases) {
    const std::vector<uint8_t> px = NoisePixels(c.W, c.H, seed++);
    std::vector<uint8_t> jpeg = vtest::JpegCompress(
        c.W, c.H, 3, JCS_EXT_BGR,
        [&](jpeg_compress_struct& j) {
          jpeg_set_quality(&j, c.Quality, TRUE);
          if (c.Sampling == kGrey) jpeg_set_colorspace(&j, JCS_GRAYSCALE);
          if (c.Sampling == k422) j.comp_info[0].v_samp_factor = 1;
          if (c.Sampling == k444) j.comp_info[0].h_samp_factor = j.comp_info[0].v_samp_factor = 1;
          j.restart_interval = unsigned(c.Restart);
          if (c.Progressive) jpeg_simple_progression(&j);
        },
        [&](int Y) { return const_cast<JSAMPROW>(&px[size_t(Y) * size_t(c.W) * 3]); });
    jpeg.resize(jpeg.size() - size_t(c.Cut));
    const LibraryPixels theirs = LibraryDecode(jpeg, 1u << (c.Scale - 1));
    const std::string name = std::to_string(c.W) + "x" + std::to_string(c.H) + " case " +
                             std::to_string(&c - cases);
    for (TIEJpegRowConversion rows : {jcVectorRows, jcPlainRows, jcLibraryRows}) {
      IEJpegReadRows = rows;
      TIEBitmap b;
      if (c.FileRows) b.MinFileSize = 0;
      TPictorIO io(nullptr);
      io.SetAttachedIEBitmap(&b);
      io.Params()->JPEGScale = c.Scale;
      io.LoadFromBuffer(jpeg.data(), int32_t(jpeg.size()), 0);
      const std::string how = name + (rows == jcVectorRows ? " vector" : rows == jcPlainRows ? " plain" : " library");
      ASSERT_FALSE(io.Aborting) << how;
      EXPECT_EQ(io.Params()->JPEGWarningCount > 0, c.Cut > 0) << how;
      ASSERT_TRUE(!c.FileRows || b.Location() == ieFile) << how;
      ASSERT_EQ(FirstDifference(b, theirs), "") << how;
    }
  }
  // With the chroma samples repeated over their pixels instead of
  // interpolated, the library makes the rows, as the library's own repeat.
  for (int w : {6, 40}) {
    const std::vector<uint8_t> px = NoisePixels(w, 19, seed++);
    const std::vector<uint8_t> jpeg = vtest::JpegCompress(
        w, 19, 3, JCS_EXT_BGR, [](jpeg_compress_struct&) {},
        [&](int Y) { return const_cast<JSAMPROW>(&px[size_t(Y) * size_t(w) * 3]); });
    const LibraryPixels theirs = LibraryDecode(jpeg, 1, false);
    for (TIEJpegRowConversion rows : {jcVectorRows, jcPlainRows}) {
      IEJpegReadRows = rows;
      TIEBitmap b;
      TIOParamsVals p(nullptr);
      bool aborting = false;
      TIEProgressRec pr;
      pr.Aborting = &aborting;
      ReadStream(jpeg, b, p, pr, -1, false);
      ASSERT_FALSE(aborting);
      EXPECT_EQ(FirstDifference(b, theirs), "") << w << " repeated chroma";
    }
  }
  IEJpegReadRows = before;
}

// Progress, the abort flag set from the progress callback, and a limit of
// rows stop the reader's own rows where they stop the library's rows: the
// same reports, the same rows made, the rest left as allocated.
TEST(JpegRead, OwnRowsReportAbortAndStopAsTheLibrarysRows) {
  const int w = 70, h = 53;
  const std::vector<uint8_t> px = NoisePixels(w, h, 99);
  const std::vector<uint8_t> jpeg = vtest::JpegCompress(
      w, h, 3, JCS_EXT_BGR, [](jpeg_compress_struct&) {},
      [&](int Y) { return const_cast<JSAMPROW>(&px[size_t(Y) * w * 3]); });
  struct Outcome {
    std::vector<int32_t> Reports;
    bool Aborted;
    std::vector<uint8_t> Pixels;
  };
  auto read = [&](TIEJpegRowConversion Rows, int StopAt, int32_t MaxRows) {
    IEJpegReadRows = Rows;
    Outcome o;
    TIEBitmap b;
    TIOParamsVals p(nullptr);
    bool aborting = false;
    TIEProgressRec pr;
    pr.Aborting = &aborting;
    pr.OnProgress = [&](TObject*, int32_t Percent) {
      o.Reports.push_back(Percent);
      if (Percent >= StopAt) aborting = true;
    };
    ReadStream(jpeg, b, p, pr, MaxRows);
    o.Aborted = aborting;
    for (int y = 0; y < b.Height(); y++) {
      const uint8_t* row = static_cast<const uint8_t*>(b.Scanline(y));
      o.Pixels.insert(o.Pixels.end(), row, row + b.Width() * 3);
    }
    return o;
  };
  const TIEJpegRowConversion before = IEJpegReadRows;
  struct Case {
    int StopAt;
    int32_t MaxRows;
    bool Aborted;
  };
  for (const Case& c : {Case{1000, -1, false}, Case{40, -1, true}, Case{1000, 21, false}, Case{1, -1, true}}) {
    const Outcome library = read(jcLibraryRows, c.StopAt, c.MaxRows);
    EXPECT_EQ(library.Aborted, c.Aborted) << c.StopAt << " " << c.MaxRows;
    const size_t rowsMade = std::min(library.Reports.size(), size_t(c.MaxRows < 0 ? h : c.MaxRows));
    EXPECT_EQ(library.Reports.size(), rowsMade);
    for (TIEJpegRowConversion rows : {jcVectorRows, jcPlainRows}) {
      const Outcome own = read(rows, c.StopAt, c.MaxRows);
      EXPECT_EQ(own.Reports, library.Reports) << c.StopAt << " " << c.MaxRows;
      EXPECT_EQ(own.Aborted, library.Aborted) << c.StopAt << " " << c.MaxRows;
      EXPECT_TRUE(own.Pixels == library.Pixels) << c.StopAt << " " << c.MaxRows;
    }
  }
  IEJpegReadRows = before;
}

// A JPEG with extra segments inserted after its start marker.
std::vector<uint8_t> WithSegments(std::vector<uint8_t> Jpeg, const std::vector<std::pair<int, std::string>>& Segments) {
  std::vector<uint8_t> extra;
  for (const auto& [type, body] : Segments) {
    const size_t len = body.size() + 2;
    extra.insert(extra.end(), {0xFF, uint8_t(type), uint8_t(len >> 8), uint8_t(len)});
    extra.insert(extra.end(), body.begin(), body.end());
  }
  Jpeg.insert(Jpeg.begin() + 2, extra.begin(), extra.end());
  return Jpeg;
}

TEST(JpegMarkers, ComeBackInTypeOrderAndSurviveTwoSaves) {
  TIEBitmap b;
  Picture(b, 16, 16);
  const std::string exif = std::string("Exif\0\0", 6) + "MM-tiff-data";
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";
  const std::vector<uint8_t> file = WithSegments(
      SaveJpeg(b, 90), {{0xFE, "comment"}, {0xE1, xmp}, {0xED, "Photoshop 3.0 iptc"}, {0xE1, exif}, {0xE2, "two"}});
  std::vector<uint8_t> current = file;
  for (int pass = 0; pass < 2; pass++) {
    TIEBitmap img;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&img);
    io.LoadFromBuffer(current.data(), int32_t(current.size()), iefJPEG);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params()->XMPPacket, "<x:xmpmeta/>");
    TMemoryStream m;
    io.SaveToStreamJpeg(&m);
    current = StreamBytes(m);
    TPictorIO check(nullptr);
    TIEBitmap img2;
    check.SetAttachedIEBitmap(&img2);
    check.LoadFromBuffer(current.data(), int32_t(current.size()), iefJPEG);
    const TIEMarkerList& list = *check.Params()->JPEGMarkers;
    ASSERT_EQ(list.Count(), 5) << pass;
    const int types[] = {0xE1, 0xE1, 0xE2, 0xED, 0xFE};
    for (int i = 0; i < 5; i++) EXPECT_EQ(list.MarkerType(i), types[i]) << pass << " " << i;
    // The first load meets the XMP block as the first APP1 marker and keeps
    // the EXIF bytes as they came; once the save has put the EXIF block
    // first, it is read (broken as it is) and rebuilt from the fields.
    const std::string first(reinterpret_cast<const char*>(list.MarkerData(0)), size_t(list.MarkerLength(0)));
    if (pass == 0) { EXPECT_EQ(first, exif); }
    else { EXPECT_TRUE(IEIsEXIFBlock(first.data(), int32_t(first.size()))); }
  }
}

TEST(JpegMarkers, SortKeepsTheOrderOfOneType) {
  TIEMarkerList m;
  m.AddMarker(0xFE, "c", 1);
  m.AddMarker(0xE1, "a1", 2);
  m.AddMarker(0xE0, "z", 1);
  m.AddMarker(0xE1, "a2", 2);
  m.AddMarker(0xE1, "Exif\0\0x", 7);
  m.AddMarker(0xE1, "a3", 2);
  m.Sort();
  const char* want[] = {"z", "Exif", "a1", "a2", "a3", "c"};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.MarkerData(i)), std::strlen(want[i])), want[i]) << i;
}

TEST(JpegRead, StartSearchScaleTruncationAndHeaders) {
  TIEBitmap b;
  Picture(b, 64, 48);
  const std::vector<uint8_t> jpeg = SaveJpeg(b, 90);
  auto load = [](const std::vector<uint8_t>& Bytes, TIOParamsVals* Setup = nullptr) {
    auto io = std::make_unique<TPictorIO>(nullptr);
    if (Setup) io->Params()->Assign(Setup);
    TMemoryStream m;
    m.Write(Bytes.data(), int64_t(Bytes.size()));
    m.SetPosition(0);
    io->LoadFromStreamJpeg(&m);
    return io;
  };
  std::vector<uint8_t> junk(20, 'j');
  junk.insert(junk.end(), jpeg.begin(), jpeg.end());
  EXPECT_FALSE(load(junk)->Aborting);
  std::vector<uint8_t> far(100, 'j');
  far.insert(far.end(), jpeg.begin(), jpeg.end());
  EXPECT_TRUE(load(far)->Aborting);
  EXPECT_TRUE(load({})->Aborting);
  // Truncated data completes with warnings.
  const auto cut = load(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3)));
  EXPECT_FALSE(cut->Aborting);
  EXPECT_GT(cut->Params()->JPEGWarningCount, 0);
  EXPECT_EQ(cut->WorkBitmap()->Height(), 48);
  // Scale 0 takes the largest divisor keeping the requested size.
  TIOParamsVals want(nullptr);
  want.JPEGScale = 0;
  want.Width = 16;
  want.Height = 12;
  const auto scaled = load(jpeg, &want);
  EXPECT_EQ(scaled->Params()->JPEGScaleDivisor, 4);
  EXPECT_EQ(scaled->WorkBitmap()->Width(), 16);
  // A stream header is read whatever StreamHeaders says.
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.StreamHeaders = true;
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  m.Write("tail", 4);
  const std::vector<uint8_t> bytes = StreamBytes(m);
  uint32_t count;
  std::memcpy(&count, &bytes[8], 4);
  EXPECT_EQ(count + 12 + 4, bytes.size());
  TPictorIO r(nullptr);
  m.SetPosition(0);
  r.LoadFromStreamJpeg(&m);
  EXPECT_FALSE(r.Aborting);
  EXPECT_EQ(m.Position(), int64_t(count) + 12);
}

// A JPEG of two components, which names no colour space the reader knows.
std::vector<uint8_t> TwoComponentJpeg(int W, int H) {
  std::vector<JSAMPLE> row(size_t(W) * 2);
  return vtest::JpegCompress(
      W, H, 2, JCS_UNKNOWN, [](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, JCS_UNKNOWN); },
      [&](int Y) {
        for (int x = 0; x < W; x++) row[size_t(x) * 2] = JSAMPLE(x * 9), row[size_t(x) * 2 + 1] = JSAMPLE(Y * 13);
        return row.data();
      });
}

// A memory stream's bytes are read in place: the same pixels as through a
// stream of a derived class read by copies, and the stream left at the same
// position, a file spanning several reads and followed by other data.
TEST(JpegRead, MemoryStreamReadsAsOtherStreams) {
  class TDerived : public TMemoryStream {};
  TIEBitmap b;
  Picture(b, 640, 480);
  std::vector<uint8_t> bytes = SaveJpeg(b, 100);
  ASSERT_GT(bytes.size(), size_t(3 * 65536));
  const size_t fileSize = bytes.size();
  bytes.resize(fileSize + 100000, 0x5A);
  TMemoryStream plain;
  TDerived derived;
  TIEBitmap fromPlain, fromDerived;
  for (auto [stream, bitmap] : {std::pair<TMemoryStream*, TIEBitmap*>{&plain, &fromPlain}, {&derived, &fromDerived}}) {
    stream->Write(bytes.data(), int64_t(bytes.size()));
    stream->SetPosition(0);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(bitmap);
    io.LoadFromStreamJpeg(stream);
    EXPECT_FALSE(io.Aborting);
  }
  EXPECT_GE(plain.Position(), int64_t(fileSize) - 65536);
  EXPECT_EQ(plain.Position(), derived.Position());
  ASSERT_EQ(fromPlain.Width(), 640);
  ASSERT_EQ(fromDerived.Height(), 480);
  for (int y = 0; y < 480; y++)
    ASSERT_EQ(std::memcmp(fromPlain.Scanline(y), fromDerived.Scanline(y), 640 * 3), 0) << y;
}

TEST(JpegRead, UnknownColourSpaceSetsTheFlag) {
  const std::vector<uint8_t> jpeg = TwoComponentJpeg(24, 16);
  ASSERT_GT(jpeg.size(), 100u);
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromBuffer(jpeg.data(), int32_t(jpeg.size()), iefJPEG);
  EXPECT_TRUE(io.Aborting);
  // A three-component file of the same size reads.
  TIEBitmap good;
  Picture(good, 24, 16);
  const std::vector<uint8_t> rgb = SaveJpeg(good, 90);
  io.LoadFromBuffer(rgb.data(), int32_t(rgb.size()), iefJPEG);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(b.Width(), 24);
}

// The length walks the segments, so an EOI inside a segment's data does not
// end it; fill bytes before a marker and a segment claiming a length below 2
// neither hide the EOI nor stop the scan.
TEST(JpegRead, StreamLengthWalksTheSegments) {
  // APP0 and the scan header hold FF D9 as data.
  const std::vector<uint8_t> head = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xFF, 0xD9,
                                     0xFF, 0xDB, 0x00, 0x00,                          // a length of 0
                                     0xFF, 0xDA, 0x00, 0x04, 0xFF, 0xD9, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    int64_t length;  // from the start offset below
  };
  const std::vector<Case> cases = {
      {"EOI then other data", {0xFF, 0xD9, 'e', 'x', 't', 'r', 'a'}, int64_t(head.size()) + 2},
      {"a fill byte before the EOI", {0xFF, 0xFF, 0xD9, 'x'}, int64_t(head.size()) + 3},
      {"no EOI", {0x01, 0x02}, int64_t(head.size()) + 2},
  };
  for (const Case& c : cases) {
    TMemoryStream m;
    const uint8_t lead[3] = {'a', 'b', 'c'};
    m.Write(lead, 3);
    m.Write(head.data(), int64_t(head.size()));
    m.Write(c.tail.data(), int64_t(c.tail.size()));
    m.SetPosition(3);
    EXPECT_EQ(IEJPEGStreamLength(&m), c.length) << c.name;
    EXPECT_EQ(m.Position(), 3) << c.name << ": the position comes back";
  }
}

TEST(JpegErrors, MessageTexts) {
  EXPECT_EQ(IEJpegMessageText(54), "Insufficient memory (case ?)");
  EXPECT_EQ(IEJpegMessageText(120), "Premature end of JPEG file");
  EXPECT_EQ(IEJpegMessageText(123), "Application transferred too many scanlines");
  EXPECT_EQ(IEJpegMessageText(124), "Corrupted");
  // Writing an empty image fails without bytes.
  TIEBitmap empty;
  TIOParamsVals p(nullptr);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  TMemoryStream m;
  IEWriteJPEGStream(&m, &empty, p, pr);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(m.Size(), 0);
}

// The reader holds a picture's bitmap and the JPEG library's own buffers
// (the coefficients a progressive file keeps for the whole picture) to the
// memory one picture may take, and refuses a file whose header declares
// more before anything is allocated or decoded.
struct LimitOutcome {
  bool Aborted;
  bool Allocated;
  int32_t Code;
};

LimitOutcome ReadWithLimit(const std::vector<uint8_t>& Bytes) {
  TIEBitmap bitmap;
  TIOParamsVals p(nullptr);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  ReadStream(Bytes, bitmap, p, pr);
  return {aborting, !bitmap.IsEmpty(), p.JPEGWarningCode};
}

// A 32 x 24 picture saved progressive and baseline.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> SmallFiles() {
  TIEBitmap small;
  Picture(small, 32, 24);
  TIOParamsVals scans(nullptr);
  scans.JPEGProgressive = true;
  return {SaveJpeg(small, 90, &scans), SaveJpeg(small, 90)};
}

TEST(JpegLimits, ProgressiveCoefficientsCountAgainstTheMemoryLimit) {
  const auto [progressive, baseline] = SmallFiles();
  ASSERT_FALSE(ReadWithLimit(progressive).Aborted);
  {
    // 4000 x 2500: a 30,000,000-byte bitmap, and 30,144,000 bytes of
    // coefficients (4:2:0) for the progressive file; the limit is 50 MiB.
    vtest::AvailableMemory memory(int64_t(100) << 20);
    const LimitOutcome refused = ReadWithLimit(vtest::WithJpegFrameSize(progressive, 4000, 2500));
    EXPECT_TRUE(refused.Aborted);
    EXPECT_FALSE(refused.Allocated) << "refused only after the bitmap was allocated";
    EXPECT_EQ(refused.Code, JERR_OUT_OF_MEMORY);
    EXPECT_EQ(IEJpegMessageText(refused.Code), "Insufficient memory (case ?)");
    // One scan is decoded a band of rows at a time: the bitmap alone fits.
    EXPECT_TRUE(ReadWithLimit(vtest::WithJpegFrameSize(baseline, 4000, 2500)).Allocated);
  }
  {
    // The bitmap alone above the limit.
    vtest::AvailableMemory memory(int64_t(40) << 20);
    const LimitOutcome refused = ReadWithLimit(vtest::WithJpegFrameSize(baseline, 4000, 2500));
    EXPECT_TRUE(refused.Aborted);
    EXPECT_FALSE(refused.Allocated);
  }
  {
    // A tiny progressive file declaring 49157 x 27397 pixels: 4 GB of
    // bitmap and as much of coefficients, against 6 GiB.
    vtest::AvailableMemory memory(int64_t(12) << 30);
    const LimitOutcome refused = ReadWithLimit(vtest::WithJpegFrameSize(progressive, 49157, 27397));
    EXPECT_TRUE(refused.Aborted);
    EXPECT_FALSE(refused.Allocated);
    EXPECT_EQ(refused.Code, JERR_OUT_OF_MEMORY);
  }
}

// The declared size must also be one that the data present can hold (the
// framework's JPEG picture holds files to the same rule): every block of a
// progressive file is coded in its DC scans, a bit at least. Where memory
// would allow the picture, the 613-byte shape of a damaged file declaring
// 49157 x 27397 pixels is still refused before anything is allocated.
TEST(JpegLimits, DeclaredSizeMustBeBackedByTheData) {
  const auto [progressive, baseline] = SmallFiles();
  vtest::AvailableMemory memory(int64_t(64) << 30);  // 32 GiB a picture: the memory check passes
  for (const auto& c : vtest::JpegBackingCases(progressive, baseline, 32, 24)) {
    SCOPED_TRACE(c.Name);
    const LimitOutcome out = ReadWithLimit(c.Bytes);
    EXPECT_EQ(out.Allocated, !c.Unbacked);
    if (c.Unbacked) {
      EXPECT_TRUE(out.Aborted);
      EXPECT_EQ(out.Code, JWRN_JPEG_EOF);
    }
  }
}

}  // namespace jpeg_test_cpp
