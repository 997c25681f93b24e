// The component's metafile import: sizes, the 16000-pixel limit, the key
// colour that makes untouched pixels transparent, and the dispatch by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/MetafileBytes.h"
#include "tests/support/PictureLimits.h"

namespace io_metafile_test_cpp {

// A W x H metafile: a red block at (10, 10)-(30, 20) with a key-coloured
// square (red 3, green 2, blue 1) at (12, 12)-(14, 14); the rest untouched.
void Record(TMetafile& m, int W, int H) {
  m.SetWidth(W);
  m.SetHeight(H);
  TMetafileCanvas c(&m, HDC{});
  c.Pen()->SetStyle(psClear);
  c.Brush()->SetColor(clRed);
  c.Rectangle(10, 10, 31, 21);
  c.Brush()->SetColor(static_cast<TColor>(0x010203));
  c.Rectangle(12, 12, 15, 15);
}

TEST(MetafileImport, SizesFollowTheArgumentsAndTheLimit) {
  struct Case {
    int OwnW, OwnH, W, H, WantW, WantH;
  } cases[] = {
      {400, 300, 800, -1, 800, 600},    // height from the width
      {400, 300, -1, 150, 200, 150},    // width from the height
      {400, 300, -1, -1, 400, 300},     // own size
      {400, 300, 50, 60, 50, 60},       // both given
      {40000, 2000, -1, -1, 16000, 800},  // the longer side at the limit
      {1000, 50000, -1, -1, 320, 16000},
      {400, 300, 20000, 20000, 16000, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.OwnW) + "x" + std::to_string(c.OwnH) + " at " + std::to_string(c.W) + "," +
                 std::to_string(c.H));
    TMetafile m;
    Record(m, c.OwnW, c.OwnH);
    TIEBitmap b;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.ImportMetafileGraphic(&m, c.W, c.H, false);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(b.Width(), c.WantW);
    EXPECT_EQ(b.Height(), c.WantH);
    EXPECT_EQ(io.Params()->Width, c.WantW);
    EXPECT_EQ(io.Params()->Height, c.WantH);
  }
}

TEST(MetafileImport, ZeroSizesDoNothingOrAbort) {
  TMetafile m;
  Record(m, 40, 30);
  TIEBitmap b(5, 5, ie24RGB);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.ImportMetafileGraphic(&m, 0, -1, true);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(b.Width(), 5);
  // A metafile whose derived side comes out 0.
  TMetafile flat;
  Record(flat, 400, 1);
  io.ImportMetafileGraphic(&flat, 100, -1, true);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(b.Width(), 5);
}

TEST(MetafileImport, KeyColourAndUntouchedPixelsBecomeTransparent) {
  TMetafile m;
  Record(m, 40, 30);
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.SetBackground(clBlue);
  io.ImportMetafileGraphic(&m, -1, -1, true);
  ASSERT_FALSE(io.Aborting);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetPixel24(20, 15), (TIEColorTripleRec{0, 0, 255}));  // drawn red
  EXPECT_EQ(b.GetAlpha(20, 15), 255);
  EXPECT_EQ(b.GetPixel24(2, 2), (TIEColorTripleRec{255, 0, 0}));  // the background, blue
  EXPECT_EQ(b.GetAlpha(2, 2), 0);
  EXPECT_EQ(b.GetPixel24(13, 13), (TIEColorTripleRec{1, 2, 3}));  // drawn in the key colour
  EXPECT_EQ(b.GetAlpha(13, 13), 0);
  EXPECT_FALSE(b.AlphaChannel()->Full);
  const TIOParamsVals& p = *io.Params();
  EXPECT_EQ(p.FileType, iefEMF);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.DpiX, IEDefaultDpiX);
  // Without alpha the earlier alpha channel goes.
  io.ImportMetafileGraphic(&m, -1, -1, false);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST(MetafileImport, LoadFromFileImportsWithAlphaAndOneFinishEvent) {
  const std::string path = ImagelibTestTempDir() + "frame.emf";
  {
    TMetafile m;
    Record(m, 40, 30);
    TFileStream f(path, fmCreate);
    m.SaveToStream(&f);
  }
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { finished++; };
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.Height(), 30);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(2, 2), 0);
  EXPECT_EQ(b.GetAlpha(20, 15), 255);
  EXPECT_EQ(io.Params()->FileName, path);
  EXPECT_EQ(io.Params()->FileType, iefEMF);
  io.LoadFromFileFormat(path, iefEMF);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 2);
  std::remove(path.c_str());
  // A file the framework cannot read raises after the finish event.
  EXPECT_ANY_THROW(io.LoadFromFile(ImagelibTestTempDir() + "missing.wmf"));
  EXPECT_EQ(finished, 3);
}

// Metafiles of a few bytes that declare large pictures: one that draws
// nothing is refused at any size, and one that draws is refused when its
// picture would pass the picture memory limit (forced small here), before
// anything is drawn; the work bitmap keeps what it held.
TEST(MetafileImport, DeclaredSizesAreBoundedByTheRecordsAndTheMemoryLimit) {
  using namespace vtest;
  struct Case {
    const char* Name;
    const char* File;
    std::string Bytes;
    const char* Refusal;  // nullptr: imported
    int W, H;
  };
  const Case cases[] = {
      {"placeable, no records, 30000 x 30000 at 96 dpi", "empty.wmf", WmfBytes(30000, 30000, 96, {}),
       "The metafile draws nothing", 0, 0},
      {"placeable, state records only", "state.wmf",
       WmfBytes(30000, 30000, 96, {WmfSetBkColor(0xFF), WmfSetWindowOrg(0, 0), WmfSetWindowExt(30000, 30000)}),
       "The metafile draws nothing", 0, 0},
      {"plain, a window of 30000 x 30000 and nothing in it", "plain.wmf",
       WmfBytes(0, 0, 0, {WmfSetWindowExt(30000, 30000)}), "The metafile draws nothing", 0, 0},
      {"enhanced, header and end only", "empty.emf", EmptyEmfBytes(30000, 30000), "The metafile draws nothing", 0, 0},
      {"placeable, a rectangle on 30000 x 30000", "big.wmf",
       WmfBytes(30000, 30000, 96, {WmfRectangle(0, 0, 100, 100)}), "The picture is too large", 0, 0},
      {"placeable, a rectangle on 300 x 200", "small.wmf", WmfBytes(300, 200, 96, {WmfRectangle(10, 10, 100, 50)}),
       nullptr, 300, 200},
  };
  const std::string dir = ImagelibTestTempDir();
  AvailableMemory small(16 << 20);  // 8 MB a picture
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_LT(c.Bytes.size(), 1024u);
    const std::string path = dir + c.File;
    {
      TFileStream f(path, fmCreate);
      f.WriteBuffer(c.Bytes.data(), int64_t(c.Bytes.size()));
    }
    TIEBitmap b(5, 4, ie24RGB);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.SetBackground(clBlue);
    io.LoadFromFile(path);
    if (c.Refusal) {
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(io.AbortMessage, c.Refusal);
      EXPECT_EQ(b.Width(), 5);
      EXPECT_EQ(b.Height(), 4);
    } else {
      ASSERT_FALSE(io.Aborting);
      EXPECT_EQ(b.Width(), c.W);
      EXPECT_EQ(b.Height(), c.H);
      EXPECT_EQ(b.GetPixel24(50, 30), (TIEColorTripleRec{255, 255, 255}));  // the white rectangle
      EXPECT_EQ(b.GetAlpha(50, 30), 255);
      EXPECT_EQ(b.GetPixel24(200, 100), (TIEColorTripleRec{255, 0, 0}));  // the background, blue
      EXPECT_EQ(b.GetAlpha(200, 100), 0);
    }
    std::remove(path.c_str());
  }
}

}  // namespace io_metafile_test_cpp
