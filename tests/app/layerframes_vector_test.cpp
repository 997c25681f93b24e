// Vector Frames: metafiles recorded here rendered at the picture's size,
// turned when the orientations differ, keyed by their centre, the black
// rule, the margin, the type buttons, every shipped frame, and the failing
// paths that leave the document alone.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/app/LayerFramesTestUtil.h"

#include "app/Turns.h"
#include "app/Vector.h"
#include "gfx32/Gfx32.h"

using namespace layerframestest;

namespace layerframes_vector_test {

constexpr TColor32 kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kClear = 0x00FFFFFFu;

// A 60 x 40 frame that paints only a red band and a white window: what it
// leaves alone renders opaque black. With DarkCorner, a blue ground with a
// black patch at Patch (the bottom-right corner unless told).
void BandFrame(const std::string& Path, bool DarkCorner, const TRect& Patch = TRect(40, 30, 60, 40)) {
  TMetafile m;
  m.SetWidth(60);
  m.SetHeight(40);
  {
    TMetafileCanvas c(&m, HDC{});
    if (DarkCorner) {
      c.Brush()->SetColor(clBlue);
      c.FillRect(TRect(0, 0, 60, 40));
      c.Brush()->SetColor(clBlack);
      c.FillRect(Patch);
    }
    c.Brush()->SetColor(clRed);
    c.FillRect(TRect(6, 4, 54, 36));
    c.Brush()->SetColor(clWhite);
    c.FillRect(TRect(20, 12, 40, 28));
  }
  m.SaveToFile(Path);
}

class VectorFrames : public LayerFrames {
 protected:
  // The only frame of type "Simple".
  std::string OnlyFrame() {
    if (!Shown) ShowOnce(Vectora);
    Shown = true;
    const std::string p = (Folder("Vector/Simple") / "frame.emf").string();
    return p;
  }
  // The pixel at the fractions (Fx, Fy) of the layer picture.
  static TColor32 At(TBitmap32* B, double Fx, double Fy) {
    return B->GetPixel(int(Fx * B->Width()), int(Fy * B->Height()));
  }
  // Preview through the dialog, then Cancel; the builder alone again to
  // look at the layer.
  TBitmapLayer* Build(int Dal) {
    Vectora->Dal->SetPosition(Dal);
    Vectora->CheckBut();
    Vectora->VectorFrame();
    return ExpectFrameLayer();
  }
  bool Shown = false;
};

TEST_F(VectorFrames, RenderedAtThePictureSizeTurnedWhenTheOrientationsDiffer) {
  struct Case {
    int MW, MH, PW, PH, Dal, BW, BH;
    bool Turned;
  };
  const Case cases[] = {
      {60, 40, 40, 60, 0, 40, 60, true},      // landscape frame, portrait photo
      {60, 40, 50, 50, 0, 50, 50, true},      // square photo
      {60, 40, 90, 60, 0, 90, 60, false},     // both landscape
      {40, 60, 60, 90, 0, 60, 90, false},     // both portrait
      {40, 60, 90, 60, 0, 90, 60, true},      // portrait frame, landscape photo
      {60, 40, 200, 160, 5, 220, 180, false},  // the margin: round(5 * 200 / 100) = 10
      {60, 40, 1000, 800, 5, 1100, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.MW) + "x" + std::to_string(c.MH) + " over " + std::to_string(c.PW) + "x" +
                 std::to_string(c.PH));
    SetPhoto(c.PW, c.PH);
    SplitFrame(OnlyFrame(), c.MW, c.MH);
    TBitmapLayer* l = Build(c.Dal);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(Background()->Width(), c.BW);
    ASSERT_EQ(Background()->Height(), c.BH);
    TBitmap32* p = l->Bitmap();
    ASSERT_EQ(p->Width(), c.BW);
    ASSERT_EQ(p->Height(), c.BH);
    // The left half of the frame lands at the top when turned clockwise.
    const bool portraitFrame = c.MH > c.MW;
    if (!c.Turned) {
      EXPECT_EQ(At(p, 0.1, 0.5), kRed);
      EXPECT_EQ(At(p, 0.9, 0.5), kBlue);
    } else {
      EXPECT_EQ(At(p, 0.5, 0.1), kRed) << (portraitFrame ? "portrait frame" : "landscape frame");
      EXPECT_EQ(At(p, 0.5, 0.9), kBlue);
    }
    EXPECT_EQ(At(p, 0.5, 0.5), kClear);
    if (c.Dal) {
      const int m = (c.BW - c.PW) / 2;
      EXPECT_EQ(Background()->GetPixel(m - 1, m - 1), 0xFFFFFFFFu);
      EXPECT_EQ(Background()->GetPixel(m, m), Photo.GetPixel(0, 0));
      EXPECT_EQ(Background()->GetPixel(m + c.PW - 1, m + c.PH - 1), Photo.GetPixel(c.PW - 1, c.PH - 1));
    }
    SetPhoto(30, 20);
  }
}

TEST_F(VectorFrames, TheCentreColourTurnsTransparentAndABlackSurroundWhite) {
  struct Case {
    bool DarkCorner;
    TColor32 Corner, Dark;
  };
  // Unpainted corners render black: (1, 1) black turns every black white.
  // A blue corner keeps the black patch as it is.
  for (const Case& c : {Case{false, 0xFFFFFFFFu, 0xFFFFFFFFu}, Case{true, kBlue, 0xFF000000u}}) {
    SCOPED_TRACE(c.DarkCorner);
    SetPhoto(120, 80);
    BandFrame(OnlyFrame(), c.DarkCorner);
    TBitmapLayer* l = Build(0);
    ASSERT_NE(l, nullptr);
    TBitmap32* p = l->Bitmap();
    EXPECT_EQ(p->GetPixel(1, 1), c.Corner);
    EXPECT_EQ(p->GetPixel(60, 40), kClear);
    EXPECT_EQ(p->GetPixel(30, 20), kRed);
    EXPECT_EQ(p->GetPixel(115, 75), c.Dark);
  }
}

// A turned frame is the picture drawn at the turned size, turned clockwise,
// then keyed by the same rules as an unturned one: each pixel of the result
// against that sequence done step by step here.
TEST_F(VectorFrames, ATurnedFrameIsTheDrawnPictureTurnedThenKeyed) {
  struct Case {
    int W, H;
    bool DarkCorner;
    TRect Patch;
    bool BlackToWhite;  // pixel (1, 1) of the turned frame black
  };
  // 40 wide: the turned rows are a multiple of four; 37 x 131 leaves odd
  // pixels on both axes and spans more than one block of the turn; 48 wide:
  // rows whole cache lines long, turned (and keyed) sixteen source rows at
  // a time. A black patch at the frame's bottom left turns to the top left.
  const TRect right(40, 30, 60, 40), left(0, 30, 20, 40);
  for (const Case& c : {Case{40, 60, false, right, true}, Case{40, 60, true, right, false},
                        Case{40, 60, true, left, true}, Case{37, 131, false, right, true},
                        Case{37, 131, true, right, false}, Case{37, 131, true, left, true},
                        Case{48, 84, false, right, true}, Case{48, 84, true, right, false},
                        Case{48, 84, true, left, true}}) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + (c.DarkCorner ? " dark corner" : "") +
                 (c.Patch.Left == 0 ? " at the left" : ""));
    const std::string file = OnlyFrame();
    BandFrame(file, c.DarkCorner, c.Patch);
    auto p = TVectora::RenderFrame(file, c.W, c.H);
    ASSERT_EQ(p->Width(), c.W);
    ASSERT_EQ(p->Height(), c.H);
    TMetafile m;
    m.LoadFromFile(file);
    m.SetWidth(c.H);
    m.SetHeight(c.W);
    TBitmap32 drawn, want;
    drawn.Assign(&m);
    TurnClockwise(drawn, want);
    TColor32* w = want.Bits();
    const size_t n = size_t(c.W) * size_t(c.H);
    for (size_t i = 0; i < n; ++i) w[i] |= 0xFF000000u;
    const TColor32 k = layerframe::CentrePixel(&want);
    for (size_t i = 0; i < n; ++i)
      if (w[i] == k) w[i] = kClear;
    const bool blackToWhite = want.GetPixel(1, 1) == 0xFF000000u;
    EXPECT_EQ(blackToWhite, c.BlackToWhite);
    size_t black = 0;
    for (size_t i = 0; i < n; ++i) {
      black += w[i] == 0xFF000000u;
      if (blackToWhite && w[i] == 0xFF000000u) w[i] = 0xFFFFFFFFu;
    }
    EXPECT_GT(black, 0u) << "the fixture has black to turn white or keep";
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) ASSERT_EQ(p->GetPixel(x, y), want.GetPixel(x, y)) << x << "," << y;
  }
}

// The frame for a W x H picture made the plain way: the metafile drawn
// whole (turned clockwise when the orientations differ), then keyed.
void WholeFrame(const std::string& File, int W, int H, TBitmap32& Want) {
  TMetafile m;
  m.LoadFromFile(File);
  const bool turned = layerframe::TurnsFor(double(m.Width()) / m.Height(), double(W) / H);
  m.SetWidth(turned ? H : W);
  m.SetHeight(turned ? W : H);
  TBitmap32 drawn;
  drawn.Assign(&m);
  if (turned)
    TurnClockwise(drawn, Want);
  else
    Want.Assign(&drawn);
  TColor32* w = Want.Bits();
  const size_t n = size_t(W) * size_t(H);
  for (size_t i = 0; i < n; ++i) w[i] |= 0xFF000000u;
  const TColor32 k = layerframe::CentrePixel(&Want);
  const bool blackToWhite = W > 1 && H > 1 && w[size_t(W) + 1] != k && w[size_t(W) + 1] == 0xFF000000u;
  for (size_t i = 0; i < n; ++i) {
    if (w[i] == k) w[i] = kClear;
    else if (blackToWhite && w[i] == 0xFF000000u) w[i] = 0xFFFFFFFFu;
  }
}

TEST_F(VectorFrames, ALargeFrameDrawnBandByBandIsTheWholeDrawingKeyed) {
  // Large pictures are drawn in bands of rows: at 1700 x 1300 three, the
  // centre in the second and pixel (1, 1) in the first; turned (1312 x
  // 1700, rows a whole number of cache lines long, so the bands follow the
  // lines) the centre in the second and pixel (1, 1) in the last. Shipped
  // frames with gradients, polygons, ellipses and Bezier paths.
  const std::filesystem::path shipped = std::filesystem::path(VELMORA_BUILD_DIR) / "app" / "Vector";
  if (!std::filesystem::is_directory(shipped)) GTEST_SKIP() << "no frame material in " << shipped;
  for (const char* name : {"Huge/baroque-gold.emf", "Oval/gilt-oval.emf", "Other/scalloped-rose.emf"})
    for (const auto& size : {std::pair<int, int>{1700, 1300}, std::pair<int, int>{1312, 1700}}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.first) + "x" + std::to_string(size.second));
      const std::string file = (shipped / name).string();
      auto p = TVectora::RenderFrame(file, size.first, size.second);
      TBitmap32 want;
      WholeFrame(file, size.first, size.second, want);
      ASSERT_EQ(p->Width(), want.Width());
      ASSERT_EQ(p->Height(), want.Height());
      EXPECT_EQ(FirstDifference(p.get(), &want), "equal");
    }
}

TEST(VectorFrameBands, EveryRowInOneBandAndLaterBandsStartShiftBeforeSixteen) {
  // The first band is Shift rows short, so that a turned band lands on
  // whole cache lines of its destination: the bands cover the rows in
  // order, once each.
  struct Case {
    int32_t H, Rows, Shift;
  };
  for (const Case& c : {Case{100, 32, 0}, Case{100, 32, 12}, Case{96, 32, 4}, Case{20, 32, 15}, Case{17, 16, 1},
                        Case{4000, 160, 12}}) {
    SCOPED_TRACE(std::to_string(c.H) + " rows in bands of " + std::to_string(c.Rows) + " shifted " +
                 std::to_string(c.Shift));
    const TFrameBands b{c.H, c.Rows, c.Shift};
    int32_t next = 0;
    for (int32_t i = 0; i < b.Count(); ++i) {
      ASSERT_EQ(b.Top(i), next);
      ASSERT_LT(b.Top(i), b.Bottom(i));
      if (i > 0) {
        EXPECT_EQ((b.Top(i) + c.Shift) % 16, 0);
      }
      for (int32_t y = b.Top(i); y < b.Bottom(i); ++y) ASSERT_EQ(b.BandOf(y), i) << y;
      next = b.Bottom(i);
    }
    EXPECT_EQ(next, c.H);
    EXPECT_EQ(b.Bottom(0), std::min(c.H, c.Rows - c.Shift));
  }
}

TEST_F(VectorFrames, ARepeatedPreviewDrawsIntoTheBlockOfTheFrameItReplaces) {
  // Landscape and (turned) portrait pictures: the second preview's layer
  // holds the first one's pixel block, the new frame in it; a frame layer
  // freed by someone else is never drawn into.
  for (const auto& size : {std::pair<int, int>{90, 60}, std::pair<int, int>{40, 60}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    SetPhoto(size.first, size.second);
    const std::string file = OnlyFrame();
    SplitFrame(file, 60, 40);
    TBitmapLayer* first = Build(0);
    ASSERT_NE(first, nullptr);
    const TColor32* block = first->Bitmap()->Bits();
    BandFrame(file, true);
    TBitmapLayer* second = Build(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Bitmap()->Bits(), block);
    TBitmap32 want;
    WholeFrame(file, size.first, size.second, want);
    EXPECT_EQ(FirstDifference(second->Bitmap(), &want), "equal") << "the second frame";
    // Turned, the drawing kept from the first build is drawn over again.
    SplitFrame(file, 60, 40);
    WholeFrame(file, size.first, size.second, want);
    EXPECT_EQ(FirstDifference(Build(0)->Bitmap(), &want), "equal") << "the third frame";
    F->SelectLayer(nullptr);
    Layers()->Clear();
    TBitmapLayer* fresh = Build(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(FirstDifference(fresh->Bitmap(), &want), "equal") << "after the layers were cleared";
    SetPhoto(30, 20);
  }
}

TEST_F(VectorFrames, TypeButtonsFollowTheOrientationAndChooseTheirFolder) {
  struct Case {
    int W, H;
    bool Horizontal, Vertical;
  };
  for (const Case& c : {Case{40, 60, false, true}, Case{60, 40, true, false}, Case{50, 50, true, false}}) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    SetPhoto(c.W, c.H);
    WhenShown(Vectora, [&] {
      EXPECT_EQ(Vectora->S2->Enabled(), c.Horizontal);
      EXPECT_EQ(Vectora->S3->Enabled(), c.Vertical);
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(F->N109));
  }
  // "Horizontal" chosen on a landscape photo, then a portrait photo: the
  // button is disabled but still down, and still chooses its folder.
  SetPhoto(60, 40);
  WhenShown(Vectora, [&] {
    Click(Vectora->S2, 5, 5);
    EXPECT_TRUE(Vectora->S2->Down());
    EXPECT_EQ(Vectora->FView->Directory(), browserkit::BrowserFolder("Vector/Horiz"));
    Click(Vectora->S4, 5, 5);
    EXPECT_EQ(Vectora->FView->Directory(), browserkit::BrowserFolder("Vector/Oval"));
    Click(Vectora->S2, 5, 5);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N109));
  SetPhoto(40, 60);
  WhenShown(Vectora, [&] {
    EXPECT_FALSE(Vectora->S2->Enabled());
    EXPECT_TRUE(Vectora->S2->Down());
    EXPECT_EQ(Vectora->FView->Directory(), browserkit::BrowserFolder("Vector/Horiz"));
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N109));
}

TEST_F(VectorFrames, NoFrameSelectedOrNoMetafileLeavesDocumentMarkerAndDialog) {
  TStack stack;
  MakeStack(stack);
  F->FramingMarker = "mon";
  F->Undo.Kind = "effect";
  Folder("Vector/Simple");
  WhenShown(Vectora, [&] {
    EXPECT_EQ(Vectora->FView->Count(), 0);
    Vectora->Dal->SetPosition(10);
    ExpectMessage();
    Press(Vectora->Button3);
    ExpectMessage();
    Key(VK_RETURN);  // OK stays open
    EXPECT_EQ(Vectora->ModalResult, mrNone);
    ExpectStack(stack, "no frame");
    EXPECT_TRUE(SameBits(Background(), &Photo));
    EXPECT_EQ(F->FramingMarker, "mon");
    // A picture that is no metafile: no margin either.
    WriteBmp24((Dir / "Vector/Simple/picture.bmp").string(), 8, 6, [](int x, int y) { return uint32_t(x * 30 + y); });
    Vectora->CheckBut();
    EXPECT_EQ(Vectora->FView->Count(), 1);
    Vectora->FView->SetSelected(0);
    EXPECT_NE(Vectora->FView->SelectedFile(), "");
    ExpectMessage();
    Press(Vectora->Button4);
    EXPECT_EQ(Vectora->ModalResult, mrNone);
    ExpectStack(stack, "not a metafile");
    EXPECT_TRUE(SameBits(Background(), &Photo)) << FirstDifference(Background(), &Photo);
    EXPECT_EQ(F->FramingMarker, "mon");
    Press(Vectora->Button2);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N109));
  ASSERT_EQ(Messages.size(), 3u);
  EXPECT_EQ(Messages[0], "Пожалуйста,выберите рамку.");
  EXPECT_EQ(Messages[1], "Пожалуйста,выберите рамку.");
  EXPECT_NE(Messages[2], "");
  EXPECT_NE(Messages[2], "Пожалуйста,выберите рамку.");
  ExpectStack(stack, "after Cancel");
  EXPECT_EQ(F->Undo.Kind, "effect");
}

TEST_F(VectorFrames, CancelBringsTheStackBackAndOkClearsTheMarkerAndShowsTheSize) {
  SplitFrame(OnlyFrame(), 60, 40);
  TStack stack;
  MakeStack(stack);
  F->FramingMarker = "mon";
  WhenShown(Vectora, [&] {
    Vectora->Dal->SetPosition(10);
    Vectora->FView->SetSelected(0);
    Press(Vectora->Button3);
    Press(Vectora->Button3);
    EXPECT_EQ(Background()->Width(), 36);
    Press(Vectora->Button2);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N109));
  ExpectStack(stack, "after Cancel");
  EXPECT_EQ(F->FramingMarker, "mon");
  WhenShown(Vectora, [&] {
    Vectora->Dal->SetPosition(10);
    Vectora->FView->SetSelected(0);
    Press(Vectora->Button4);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N109));
  ExpectFrameLayer();
  EXPECT_EQ(F->FramingMarker, "");
  EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "36x26");
}

// OK right after a preview keeps that frame only while the frame and the
// margin are the ones it was built from; a margin changed in between is
// built anew. The background and the layer end as a build at OK's settings.
TEST_F(VectorFrames, OkAfterAPreviewBuildsAnewWhenTheMarginChanged) {
  const std::string file = OnlyFrame();
  SplitFrame(file, 60, 40);
  struct Case {
    int32_t PreviewDal, OkDal, W, H;
  };
  const Case cases[] = {{0, 0, 30, 20}, {0, 10, 36, 26}, {10, 0, 30, 20}, {10, 10, 36, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE("margin " + std::to_string(c.PreviewDal) + " then " + std::to_string(c.OkDal));
    SetPhoto(30, 20);
    WhenShown(Vectora, [&] {
      Vectora->Dal->SetPosition(c.PreviewDal);
      Vectora->FView->SetSelected(0);
      Press(Vectora->Button3);
      Vectora->Dal->SetPosition(c.OkDal);
      Press(Vectora->Button4);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->N109));
    TBitmapLayer* l = ExpectFrameLayer();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(Background()->Width(), c.W);
    ASSERT_EQ(Background()->Height(), c.H);
    const std::unique_ptr<TBitmap32> frame = TVectora::RenderFrame(file, c.W, c.H);
    EXPECT_TRUE(SameBits(l->Bitmap(), frame.get())) << FirstDifference(l->Bitmap(), frame.get());
    TBitmap32 base;
    if (c.OkDal == 0)
      base.Assign(&Photo);
    else
      base.Assign(layerframe::AddBorder(&Photo, c.OkDal).get());
    EXPECT_TRUE(SameBits(Background(), &base)) << FirstDifference(Background(), &base);
    EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &Photo));
  }
}

// Without a margin the background takes the unframed photo's pixel block
// rather than a copy of it; the unframed picture gets its pixels back at
// every close, and a margin, a failing build and Undo Framing see the
// photo. The document shows a painted border (a picture of another size
// than the photo) when the dialog opens.
TEST_F(VectorFrames, ThePhotoMovesIntoTheBackgroundAndComesBackAtEveryClose) {
  enum TClose { kCancel, kOk };
  struct Case {
    const char* Name;
    bool Margin, Failing;
    TClose Close;
  };
  const Case cases[] = {{"preview, cancel", false, false, kCancel},
                        {"preview, OK", false, false, kOk},
                        {"margin between previews, cancel", true, false, kCancel},
                        {"margin between previews, OK", true, false, kOk},
                        {"a file that is no metafile, cancel", false, true, kCancel},
                        {"a file that is no metafile, OK", false, true, kOk}};
  const std::string file = OnlyFrame();
  SplitFrame(file, 60, 40);
  WriteBmp24((Dir / "Vector/Simple/picture.bmp").string(), 8, 6, [](int x, int y) { return uint32_t(x * 30 + y); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetPhoto(90, 60);
    TBitmap32 painted;
    FillPattern(&painted, 100, 70, 255, 7);
    Background()->Assign(&painted);
    F->FramingMarker = "mon";
    const TColor32* block = F->UnframedPicture->Bits();
    WhenShown(Vectora, [&]() -> int32_t {
      Vectora->Dal->SetPosition(0);
      Vectora->CheckBut();
      Vectora->FView->SetSelectedFile(file);
      Press(Vectora->Button3);
      EXPECT_EQ(Background()->Bits(), block) << "the photo's pixels were copied";
      EXPECT_EQ(FirstDifference(Background(), &Photo), "equal");
      EXPECT_EQ(Vectora->Keeper().Unframed()->Bits(), block);
      if (c.Margin) {
        Vectora->Dal->SetPosition(10);
        Press(Vectora->Button3);
        EXPECT_EQ(Background()->Width(), 108);
        int wrong = 0;  // the margin goes around the photo
        for (int y = 0; y < 60; ++y)
          for (int x = 0; x < 90; ++x) wrong += Background()->GetPixel(x + 9, y + 9) != Photo.GetPixel(x, y);
        EXPECT_EQ(wrong, 0);
        Vectora->Dal->SetPosition(0);
        Press(Vectora->Button3);
        EXPECT_EQ(FirstDifference(Background(), &Photo), "equal");
      }
      if (c.Failing) {
        Vectora->FView->SetSelectedFile((Dir / "Vector/Simple/picture.bmp").string());
        ExpectMessage();
        Press(c.Close == kOk ? Vectora->Button4 : Vectora->Button3);
        EXPECT_EQ(Vectora->ModalResult, mrNone);
        EXPECT_EQ(FirstDifference(Background(), &Photo), "equal") << "the failing build changed the background";
        ExpectFrameLayer();
        Vectora->FView->SetSelectedFile(file);
      }
      Press(c.Close == kOk ? Vectora->Button4 : Vectora->Button2);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->N109));
    EXPECT_EQ(FirstDifference(F->UnframedPicture.get(), &Photo), "equal") << "the unframed picture";
    if (c.Close == kOk) {
      EXPECT_EQ(FirstDifference(Background(), &Photo), "equal");
      ExpectFrameLayer();
      EXPECT_EQ(F->FramingMarker, "");
      // Undo Framing puts the unframed photo back.
      F->ImgView->Bitmap()->Assign(&painted);
      F->N41Click(nullptr);
      EXPECT_EQ(FirstDifference(Background(), &Photo), "equal") << "after Undo Framing";
    } else {
      EXPECT_EQ(FirstDifference(Background(), &painted), "equal");
      EXPECT_EQ(Layers()->Count(), 0);
      EXPECT_EQ(F->FramingMarker, "mon");
    }
  }
  EXPECT_EQ(Messages.size(), 2u);
}

// Every frame the program ships, at three sizes, with a margin of 5 %.
TEST_F(VectorFrames, EveryShippedFrame) {
  const std::filesystem::path shipped = std::filesystem::path(VELMORA_BUILD_DIR) / "app" / "Vector";
  if (!std::filesystem::is_directory(shipped)) GTEST_SKIP() << "no frame material in " << shipped;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(shipped))
    if (e.is_regular_file()) files.push_back(e.path());
  ASSERT_GE(files.size(), 6u);
  for (const auto& size : {std::pair<int, int>{400, 300}, std::pair<int, int>{300, 400}, std::pair<int, int>{1000, 800}}) {
    SetPhoto(size.first, size.second);
    const int m = int(std::nearbyint(5.0 * size.first / 100));
    for (const auto& file : files) {
      SCOPED_TRACE(file.string() + " at " + std::to_string(size.first) + "x" + std::to_string(size.second));
      auto b = layerframe::AddBorder(F->UnframedPicture.get(), 5);
      ASSERT_EQ(b->Width(), size.first + 2 * m);
      auto p = TVectora::RenderFrame(file.string(), b->Width(), b->Height());
      ASSERT_EQ(p->Width(), b->Width());
      ASSERT_EQ(p->Height(), b->Height());
      EXPECT_EQ(layerframe::CentrePixel(p.get()) >> 24, 0u) << "the centre is not transparent";
      for (auto corner : {std::pair<int, int>{0, 0}, {p->Width() - 1, 0}, {0, p->Height() - 1},
                          {p->Width() - 1, p->Height() - 1}})
        EXPECT_EQ(p->GetPixel(corner.first, corner.second) >> 24, 255u) << corner.first << "," << corner.second;
      const TColor32* bits = p->Bits();
      size_t black = 0;
      for (size_t i = 0; i < size_t(p->Width()) * size_t(p->Height()); ++i) black += bits[i] == 0xFF000000u;
      EXPECT_EQ(black, 0u) << "pure black pixels";
    }
  }
}

}  // namespace layerframes_vector_test
