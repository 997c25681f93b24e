// The thumbnail tile: fitting its picture, loading by extension, failed
// loads and owner titles, quarter turns, the reduced JPEG decode and the
// ready flag.
#include "components/ThumbNail.h"

#include <gtest/gtest.h>

#include "components/Pcx_unit.h"
#include "components/misc.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Jpeg.h"
#include "tests/components/ThumbFiles.h"
#include "tests/support/HeadlessHarness.h"

namespace thumbnail_test {

using thumb_files::PatternColor;

class TileTest : public headless::FormTest {
 protected:
  Tthumbnail* NewTile(TTitlePos placement, bool minimize) {
    auto* t = new Tthumbnail(Form);
    t->SetParent(Form);
    t->SetBounds(10, 10, 120, 120);
    t->SetTitlePlacement(placement);
    t->SetMinimizeMemory(minimize);
    return t;
  }
  thumb_files::TempFolder Dir;
};

TEST_F(TileTest, FitsThePictureCentredAndNeverEnlarged) {
  struct Case {
    int w, h;
    TTitlePos placement;
    TRect shown;
  } cases[] = {
      {100, 50, T_Down, TRect(10, 28, 110, 78)},  // smaller than the box: own size, centred, 15 div 2 up
      {100, 50, T_Up, TRect(10, 42, 110, 92)},
      {400, 200, T_Down, TRect(4, 25, 116, 81)},  // 28 per cent: 112 x 56
      {50, 400, T_None, TRect(54, 12, 66, 108)},  // 24 per cent; the hidden strip still counts
  };
  for (const Case& c : cases) {
    const std::string name = Dir / ("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".bmp");
    thumb_files::WriteBmp(name, c.w, c.h);
    Tthumbnail* t = NewTile(c.placement, false);
    t->SetFilename(name);
    EXPECT_EQ(t->ClientWidth(), 112);
    EXPECT_EQ(t->ClientHeight(), 97);
    EXPECT_EQ(t->Image()->BoundsRect(), c.shown) << c.w << "x" << c.h << " placement " << c.placement;
    EXPECT_EQ(t->ImageWidth(), c.w);
    EXPECT_EQ(t->ImageHeight(), c.h);
  }
}

TEST_F(TileTest, LoadsByExtensionAndKeepsFactsAndTitles) {
  // A lower-case ".pcx" goes to the tile's own reader (the registry has none).
  const std::string pcx = Dir / "white.pcx";
  thumb_files::WriteBytes(pcx, thumb_files::WhitePcx(8, 3));
  Tthumbnail* t = NewTile(T_Down, false);
  t->SetFilename(pcx);
  EXPECT_EQ(t->Filename(), pcx);
  EXPECT_EQ(t->Title(), "white.pcx");
  ASSERT_NE(dynamic_cast<TBitmap*>(t->Image()->Picture()->Graphic()), nullptr);
  EXPECT_EQ(t->Image()->Picture()->Width(), 8);
  EXPECT_EQ(t->Image()->Picture()->Height(), 3);
  EXPECT_EQ(t->Image()->Picture()->Bitmap()->Canvas()->Pixels(7, 2), ColorToRGB(clWhite));
  EXPECT_EQ(t->FileSize, uint32_t(FileSizeOf(pcx)));
  EXPECT_EQ(t->FileChanged, DateTimeToStr(FileDateToDateTime(FileAge(pcx))));
  EXPECT_FALSE(t->FileAccessed.empty());
  EXPECT_FALSE(t->FIleCreated.empty());

  // A missing file: Filename empty, the title kept.
  t->SetFilename(Dir / "missing.bmp");
  EXPECT_EQ(t->Filename(), "");
  EXPECT_EQ(t->Title(), "white.pcx");
  // An unknown extension fails the same way.
  thumb_files::WriteBytes(Dir / "note.txt", {1, 2, 3});
  t->SetFilename(Dir / "note.txt");
  EXPECT_EQ(t->Filename(), "");

  // A title that was the old file's name follows the file; an owner's title stays.
  thumb_files::WriteBmp(Dir / "a.bmp", 4, 4);
  thumb_files::WriteBmp(Dir / "b.bmp", 4, 4);
  Tthumbnail* u = NewTile(T_Down, false);
  u->SetFilename(Dir / "a.bmp");
  EXPECT_EQ(u->Title(), "a.bmp");
  u->SetFilename(Dir / "b.bmp");
  EXPECT_EQ(u->Title(), "b.bmp");
  u->SetTitle("Simple Frames");
  u->SetFilename(Dir / "a.bmp");
  EXPECT_EQ(u->Title(), "Simple Frames");
  EXPECT_EQ(u->Filename(), Dir / "a.bmp");
}

TEST_F(TileTest, TitleFromTheOwnersEventAtTheNextPaint) {
  thumb_files::WriteBmp(Dir / "a.bmp", 4, 4);
  Tthumbnail* t = NewTile(T_Down, false);
  t->OnGetTitle = [](TObject*, const std::string& file, std::string& title) { title = "<" + ExtractFileName(file) + ">"; };
  t->SetFilename(Dir / "a.bmp");
  EXPECT_EQ(t->Title(), "a.bmp");
  Pump();
  EXPECT_EQ(t->Title(), "<a.bmp>");
  EXPECT_EQ(t->TitleStrip()->Caption(), "<a.bmp>");
}

// Pixels of the picture control's bitmap.
TColor PixelAt(Tthumbnail* t, int x, int y) { return t->Image()->Picture()->Bitmap()->Canvas()->Pixels(x, y); }

TEST_F(TileTest, QuarterTurnsArePixelPermutations) {
  const int W = 5, H = 3;
  thumb_files::WriteBmp(Dir / "p.bmp", W, H);
  Tthumbnail* t = NewTile(T_Down, false);
  t->SetFilename(Dir / "p.bmp");
  ASSERT_TRUE(t->Image()->CanModify());
  // From AT0: right turn, then half turn (AT90 -> AT270), then right again to AT0.
  t->Image()->SetAngle(AT90);
  ASSERT_EQ(t->Image()->Picture()->Width(), H);
  ASSERT_EQ(t->Image()->Picture()->Height(), W);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(PixelAt(t, H - 1 - y, x), PatternColor(x, y)) << x << "," << y;
  EXPECT_TRUE(t->Image()->Modified());
  // The tile re-fits the turned picture once the posted message arrives.
  Pump();
  EXPECT_EQ(t->Image()->Width(), H);
  EXPECT_EQ(t->Image()->Height(), W);

  t->Image()->SetAngle(AT270);  // upside down from AT90: pixel (x, y) of AT0 is now at (y, W-1-x)
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(PixelAt(t, y, W - 1 - x), PatternColor(x, y)) << x << "," << y;
  t->Image()->SetAngle(AT0);  // a right turn back
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(PixelAt(t, x, y), PatternColor(x, y)) << x << "," << y;
  EXPECT_FALSE(t->Image()->Modified());
  EXPECT_EQ(t->Image()->Angle(), AT0);

  // A left turn: AT0 -> AT270.
  t->Image()->SetAngle(AT270);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(PixelAt(t, y, W - 1 - x), PatternColor(x, y)) << x << "," << y;
}

TEST_F(TileTest, AStoppedTurnKeepsPictureAngleAndModified) {
  thumb_files::WriteBmp(Dir / "p.bmp", 6, 4);
  Tthumbnail* t = NewTile(T_Down, false);
  t->SetFilename(Dir / "p.bmp");
  int calls = 0, lastPercent = -1;
  t->Image()->OnRotate = [&](TObject*, uint8_t percent, bool& stop) {
    ++calls;
    lastPercent = percent;
    stop = calls == 20;
  };
  t->Image()->SetAngle(AT180);
  EXPECT_EQ(calls, 20);
  EXPECT_EQ(lastPercent, 4 * 3 * 100 / 24);  // pixel (4, 3): Trunc(x * y / (W * H) * 100)
  EXPECT_EQ(t->Image()->Angle(), AT0);
  EXPECT_FALSE(t->Image()->Modified());
  EXPECT_EQ(PixelAt(t, 0, 0), PatternColor(0, 0));
  // Not stopped, the handler sees every pixel and the turn lands.
  calls = 0;
  t->Image()->OnRotate = [&](TObject*, uint8_t, bool&) { ++calls; };
  t->Image()->SetAngle(AT180);
  EXPECT_EQ(calls, 24);
  EXPECT_EQ(t->Image()->Angle(), AT180);
  EXPECT_EQ(PixelAt(t, 5, 3), PatternColor(0, 0));
}

TEST_F(TileTest, JpegDecodesAtTheStrongestScaleThatCoversTheFit) {
  const std::string name = Dir / "photo.jpg";
  thumb_files::WriteJpeg(name, 800, 600);
  struct Case {
    int box;
    TJPEGScale scale;
  } cases[] = {{50, jsEighth}, {120, jsQuarter}, {200, jsQuarter}, {400, jsHalf}, {1000, jsFullSize}};
  for (const Case& c : cases) {
    tThumbimage image(nullptr);
    image.LoadPicture(name);
    image.ChooseJpegScale(c.box, c.box);
    auto* jpeg = dynamic_cast<TJPEGImage*>(image.Picture()->Graphic());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Scale(), c.scale) << c.box;
    EXPECT_EQ(image.PictureWidth(), 800);
    EXPECT_EQ(image.PictureHeight(), 600);
  }

  // In a tile the reduced decode is shrunk to exactly the fit of the full
  // size; the tile reports the file's size and fits by it.
  Tthumbnail* t = NewTile(T_Down, true);
  EXPECT_FALSE(t->ImageReady());
  t->SetFilename(name);
  EXPECT_EQ(t->Filename(), name);
  EXPECT_EQ(t->ImageWidth(), 800);
  EXPECT_EQ(t->ImageHeight(), 600);
  const TPoint f = FitInside(TPoint(800, 600), TPoint(120, 120));
  ASSERT_NE(dynamic_cast<TBitmap*>(t->Image()->Picture()->Graphic()), nullptr);
  EXPECT_EQ(t->Image()->Picture()->Width(), f.X);
  EXPECT_EQ(t->Image()->Picture()->Height(), f.Y);
  EXPECT_TRUE(t->Image()->Modified());
  EXPECT_EQ(t->Image()->BoundsRect(), TRect(4, 11, 116, 95));  // 800 x 600 at 14 per cent
  // The decode reported its ending stage.
  EXPECT_TRUE(t->ImageReady());
}

TEST_F(TileTest, ReadyOnlyAtTheEndingStage) {
  thumb_files::WriteJpeg(Dir / "photo.jpg", 64, 48);
  Tthumbnail* t = NewTile(T_Down, false);
  std::vector<bool> seen;
  auto bound = t->Image()->OnProgress;
  t->Image()->OnProgress = [&](TObject* s, TProgressStage st, uint8_t p, bool r, const TRect& rc, const std::string& m) {
    bound(s, st, p, r, rc, m);
    seen.push_back(t->ImageReady());
  };
  t->SetFilename(Dir / "photo.jpg");
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(t->Image()->Picture()->Width(), 64);  // not reduced: the full decode is kept
}

// A new title replaces the old one on the strip: the strip's paint fills its
// background before it writes the text.
TEST_F(TileTest, ANewTitleReplacesTheOldOnTheStrip) {
  thumb_files::WriteBmp(Dir / "a long file name.bmp", 4, 4);
  Tthumbnail* t = NewTile(T_Down, false);
  t->SetFilename(Dir / "a long file name.bmp");
  Pump();
  // Dark (text) pixels on the strip as the screen shows it.
  auto ink = [&] {
    int w = 0, h = 0;
    const uint32_t* px = GetWindowPixels(t->TitleStrip()->Handle(), &w, &h);
    int dark = 0;
    for (int i = 0; i < w * h; ++i) dark += (px[i] & 0xFF) < 60;
    return dark;
  };
  const int longName = ink();
  ASSERT_GT(longName, 20);
  t->SetTitle("X");
  Pump();
  EXPECT_LT(ink(), longName / 2);
  t->SetTitle("a long file name.bmp");
  Pump();
  EXPECT_EQ(ink(), longName);
}

}  // namespace thumbnail_test
