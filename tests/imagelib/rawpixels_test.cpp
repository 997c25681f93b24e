// The headerless raw pixel reader: layouts against ImageMagick's reading of
// the same bytes, row alignment, progress and the faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/rawpixfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace rawpixels_test_cpp {

// Feeds the headerless pixel reader small byte strings and checks the picture, the abort flag and
// the progress it gives back. The bytes carry no size or layout, so a test first allocates the
// bitmap and sets the parameters in this record, then calls Read, which fills the rest of it. The
// comparison with ImageMagick takes the longer way through TPictorIO and a file on disk.
struct TRaw {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  std::vector<int> Reports;
};

// The progress record points at R's abort flag and appends to R's reports, so a test that compares
// the whole report list needs a fresh TRaw.
void Read(TRaw& R, const std::vector<uint8_t>& Bytes) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  p.OnProgress = [&R](TObject*, int32_t Percent) { R.Reports.push_back(Percent); };
  IEReadRawPixelStream(&s, &R.Bitmap, R.Params, p);
}

TEST(RawPixels, ByteOrderAndAlignment) {
  TRaw r;
  r.Bitmap.Allocate(2, 1, ie24RGB);
  Read(r, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(RowBytes(r.Bitmap, 0)[0], 3);  // red first becomes blue, green, red
  EXPECT_EQ(RowBytes(r.Bitmap, 0)[2], 1);
  TRaw bgr;
  bgr.Bitmap.Allocate(2, 1, ie24RGB);
  bgr.Params.RawPixelsBGR = true;
  Read(bgr, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(RowBytes(bgr.Bitmap, 0)[0], 1);
  // Rows aligned to 64 bits: 3 pixels take 9 bytes, stored in 16.
  TRaw a;
  a.Bitmap.Allocate(3, 2, ie24RGB);
  a.Params.RawPixelsRowAlign = 64;
  a.Params.RawPixelsBGR = true;
  // Bytes 9 to 15 and 25 to 31 stay 0 as padding. A reader that ignored the alignment would start
  // row 1 at byte 9 and find 0 instead of 101.
  std::vector<uint8_t> bytes(32, 0);
  for (int i = 0; i < 9; i++) bytes[size_t(i)] = uint8_t(i + 1), bytes[size_t(16 + i)] = uint8_t(i + 101);
  Read(a, bytes);
  ASSERT_FALSE(a.Aborting);
  EXPECT_EQ(RowBytes(a.Bitmap, 1)[0], 101);
  EXPECT_EQ(RowBytes(a.Bitmap, 1)[8], 109);
}

TEST(RawPixels, PlanarProgressAndFaults) {
  TRaw r;
  r.Bitmap.Allocate(2, 2, ie24RGB);
  r.Params.RawPixelsPlanar = 1;
  Read(r, std::vector<uint8_t>(12, 7));
  EXPECT_FALSE(r.Aborting);
  // One report for each plane, 0, 100 / 3 and 200 / 3 cut to whole numbers, and then the closing
  // 100.
  EXPECT_EQ(r.Reports, (std::vector<int>{0, 33, 66, 100}));
  TRaw zero;
  zero.Bitmap.Allocate(2, 2, ie24RGB);
  zero.Params.RawPixelsRowAlign = 0;
  Read(zero, std::vector<uint8_t>(12, 7));
  EXPECT_TRUE(zero.Aborting);
  TRaw shortData;
  shortData.Bitmap.Allocate(2, 2, ie24RGB);
  // One byte short of the 2 x 2 x 3 = 12 that the picture takes.
  Read(shortData, std::vector<uint8_t>(11, 7));
  EXPECT_TRUE(shortData.Aborting);
}

// The same random bytes through ImageMagick's rgb: reader, interleaved and
// planar, and through ours via the component.
TEST(RawPixels, MatchesImageMagick) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  // The convert command below repeats this size as 7x5, so the two must change together.
  const int w = 7, h = 5;
  std::vector<uint8_t> bytes(size_t(w) * h * 3);
  TestRng rng(11);
  for (auto& b : bytes) b = rng.Byte();
  const std::string raw = dir + "in.rgb", png = dir + "out.png";
  {
    // The inner scope closes the file, so that its bytes are written out before convert opens it.
    TFileStream f(raw, fmCreate);
    f.Write(bytes.data(), int64_t(bytes.size()));
  }
  for (bool planar : {false, true}) {
    SCOPED_TRACE(planar ? "planar" : "interleaved");
    const std::string cmd = std::string("convert -size 7x5 -depth 8 ") + (planar ? "-interlace plane " : "") + "rgb:" +
                            raw + " png:" + png;
    ASSERT_TRUE(vtest::RunCommand(cmd, 30000).Ok()) << cmd;
    const vtest::RgbaImage peer = vtest::ReadPng(png);
    // Removed in each pass, so that the planar pass cannot pick up the interleaved picture.
    std::remove(png.c_str());
    TIEBitmap b;
    b.Allocate(w, h, ie24RGB);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.Params()->RawPixelsPlanar = planar ? 1 : 0;
    io.LoadFromFileRawPixels(raw);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params()->FileType, iefRawPixels);
    EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(b), peer).MaxChannelDiff, 0);
  }
  std::remove(raw.c_str());
}

}  // namespace rawpixels_test_cpp
