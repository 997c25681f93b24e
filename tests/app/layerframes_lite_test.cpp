// Simple Frames: the turn rule, the key pixel, the white margin, Cancel
// bringing back the whole layer stack, the framing marker after OK only,
// the undo kind from the menu, Undo Framing, and an empty frame folder.
#include "app/Turns.h"
#include "tests/app/LayerFramesTestUtil.h"

using namespace layerframestest;

namespace layerframes_lite_test {

constexpr TColor32 kKey = 0xFF00FF00u;  // the frames' window colour

// A frame picture of W x H: a window of the key colour inside a border of
// colours that differ pixel by pixel (never the key).
void MakeFrame(TBitmap32* B, int W, int H, int Border = 2) {
  FillPattern(B, W, H, 255, 7);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      TColor32 c = B->GetPixel(x, y) & 0xFFFF00FFu;  // no pure green in the border
      if (x >= Border && y >= Border && x < W - Border && y < H - Border) c = kKey;
      B->SetPixel(x, y, c);
    }
}

class SimpleFrames : public LayerFrames {
 protected:
  // The only frame in "Lite" is Frame, as a BMP file.
  void SetFrame(TBitmap32* Frame) {
    if (!Shown) ShowOnce(Lites);
    Shown = true;
    WriteBmp((Folder("Lite") / "frame.bmp").string(), Frame);
    Lites->FView->SetDirectory(browserkit::BrowserFolder("Lite"));
  }
  // Frame keyed as the layer must hold it: the key transparent, the rest
  // opaque.
  static void Keyed(TBitmap32* Frame, TColor32 Key, TBitmap32& Out) {
    Out.Assign(Frame);
    for (int y = 0; y < Out.Height(); ++y)
      for (int x = 0; x < Out.Width(); ++x) {
        const TColor32 c = Out.GetPixel(x, y) | 0xFF000000u;
        Out.SetPixel(x, y, c == Key ? (c & 0xFFFFFFu) : c);
      }
  }
  bool Shown = false;
};

TEST_F(SimpleFrames, TurnRuleOverLandscapePortraitAndSquare) {
  struct Case {
    int FW, FH, PW, PH;
    bool Turns;
  };
  const Case cases[] = {
      {30, 20, 20, 30, true},   // landscape frame, portrait photo
      {30, 20, 20, 20, true},   // square photo
      {30, 20, 31, 20, false},  // both landscape
      {20, 30, 20, 31, false},  // both portrait
      {20, 20, 30, 20, true},   // square frame
      {20, 20, 20, 30, true},
      {20, 30, 30, 20, true},   // portrait frame, landscape photo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.FW) + "x" + std::to_string(c.FH) + " over " + std::to_string(c.PW) + "x" +
                 std::to_string(c.PH));
    SetPhoto(c.PW, c.PH);
    TBitmap32 frame, turned, expected;
    MakeFrame(&frame, c.FW, c.FH);
    SetFrame(&frame);
    if (c.Turns)
      TurnClockwise(frame, turned);
    else
      turned.Assign(&frame);
    Keyed(&turned, kKey, expected);
    WhenShown(Lites, [&] {
      Lites->Dal->SetPosition(0);
      Press(Lites->Button3);
      return 0;
    });
    Lites->ShowModal();
    // Cancelled: nothing stays. Laid again by the builder alone to look at it.
    EXPECT_EQ(Layers()->Count(), 0);
    Lites->Dal->SetPosition(0);
    Lites->LiteFrame();
    TBitmapLayer* l = ExpectFrameLayer();
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(SameBits(l->Bitmap(), &expected)) << FirstDifference(l->Bitmap(), &expected);
    EXPECT_TRUE(SameBits(Background(), &Photo));
  }
}

TEST_F(SimpleFrames, KeyIsTheCentrePixelRoundedHalfToEvenAndFoundAnywhere) {
  // A 7 x 5 frame: the centre is (round(3.5), round(2.5)) = (4, 2). Its
  // colour turns transparent wherever it is, also in the border; the
  // colours at (3, 2) and elsewhere stay opaque.
  TBitmap32 frame;
  FillPattern(&frame, 7, 5, 255, 3);
  const TColor32 centre = 0xFF123456u, beside = 0xFF654321u;
  frame.SetPixel(4, 2, centre);
  frame.SetPixel(3, 2, beside);
  frame.SetPixel(0, 4, centre);
  SetPhoto(30, 20);
  SetFrame(&frame);
  Lites->Dal->SetPosition(0);
  Lites->LiteFrame();
  TBitmapLayer* l = ExpectFrameLayer();
  ASSERT_NE(l, nullptr);
  TBitmap32* p = l->Bitmap();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const TColor32 c = frame.GetPixel(x, y);
      const uint32_t alpha = c == centre ? 0 : 255;
      EXPECT_EQ(p->GetPixel(x, y), (c & 0xFFFFFFu) | alpha << 24) << x << "," << y;
    }
}

TEST_F(SimpleFrames, WhiteMarginFromTheUnframedPhoto) {
  struct Case {
    int W, H, Dal, M;
  };
  // round(Dal * W / 100): 6.4 -> 6, 2.5 -> 2 (halves to even), 3.5 -> 4;
  // 640 x 480 with 10 % becomes 768 x 608.
  for (const Case& c : {Case{64, 48, 10, 6}, Case{50, 30, 5, 2}, Case{70, 40, 5, 4}, Case{64, 48, 0, 0},
                        Case{640, 480, 10, 64}}) {
    SCOPED_TRACE(c.Dal);
    SetPhoto(c.W, c.H);
    // A border painted before: the frame still goes around the unframed photo.
    FillPattern(Background(), c.W + 8, c.H + 8, 255, 9);
    F->FramingMarker = "mon";
    TBitmap32 frame;
    MakeFrame(&frame, 40, 30);
    SetFrame(&frame);
    Lites->Dal->SetPosition(c.Dal);
    Lites->LiteFrame();
    ASSERT_EQ(Background()->Width(), c.W + 2 * c.M);
    ASSERT_EQ(Background()->Height(), c.H + 2 * c.M);
    for (int y = 0; y < Background()->Height(); ++y)
      for (int x = 0; x < Background()->Width(); ++x) {
        const bool inside = x >= c.M && y >= c.M && x < c.W + c.M && y < c.H + c.M;
        const TColor32 want = inside ? Photo.GetPixel(x - c.M, y - c.M) : 0xFFFFFFFFu;
        ASSERT_EQ(Background()->GetPixel(x, y), want) << x << "," << y;
      }
    ExpectFrameLayer();
    EXPECT_EQ(F->FramingMarker, "mon");  // only OK clears it
    SetPhoto(c.W, c.H);
  }
}

TEST_F(SimpleFrames, EveryCloseButOkAfterTwoPreviewsBringsTheStackBack) {
  TBitmap32 frame;
  MakeFrame(&frame, 40, 30);
  SetFrame(&frame);
  const std::vector<std::function<int32_t()>> closes = {
      [&] {
        Press(Lites->Button2);
        return 0;
      },
      [&] {
        Key(VK_ESCAPE);
        return 0;
      },
      [] { return int32_t(mrCancel); }};
  for (size_t i = 0; i < closes.size(); ++i) {
    SCOPED_TRACE(i);
    SetPhoto(30, 20);
    TStack stack;
    MakeStack(stack);
    F->FramingMarker = "mon";
    TBitmap32 opening;
    FillPattern(Background(), 36, 26, 255, 5);  // a painted border
    opening.Assign(Background());
    WhenShown(Lites, [&] {
      Lites->Dal->SetPosition(4);
      Press(Lites->Button3);
      EXPECT_EQ(Layers()->Count(), 1);
      EXPECT_EQ(Lites->Keeper().Kept().size(), 3u);
      Lites->Dal->SetPosition(0);
      Press(Lites->Button3);
      EXPECT_EQ(Layers()->Count(), 1);
      EXPECT_TRUE(SameBits(Background(), &Photo));
      return closes[i]();
    });
    EXPECT_EQ(Lites->ShowModal(), mrCancel);
    ExpectStack(stack, "after the close");
    EXPECT_TRUE(SameBits(Background(), &opening)) << FirstDifference(Background(), &opening);
    EXPECT_EQ(F->FramingMarker, "mon");
    EXPECT_TRUE(Lites->Keeper().Kept().empty());
  }
}

TEST_F(SimpleFrames, OkFreesTheOldLayersClearsTheMarkerAndUndoFramingTakesItOff) {
  TBitmap32 frame, expected;
  MakeFrame(&frame, 40, 30);
  SetFrame(&frame);
  Keyed(&frame, kKey, expected);
  TStack stack;
  MakeStack(stack);
  F->FramingMarker = "mon";
  F->Undo.Kind = "effect";
  WhenShown(Lites, [&] {
    EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "30x20");
    Lites->Dal->SetPosition(0);
    Press(Lites->Button3);
    EXPECT_EQ(F->FramingMarker, "mon");
    Key(VK_RETURN);  // OK
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N112));
  TBitmapLayer* l = ExpectFrameLayer();
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(SameBits(l->Bitmap(), &expected));
  EXPECT_EQ(F->FramingMarker, "");
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_FALSE(F->N17->Enabled());
  EXPECT_TRUE(Lites->Keeper().Kept().empty());
  EXPECT_EQ(Lites->Keeper().SavedBackground(), nullptr);
  // Undo Framing: no layer, the unframed photo.
  ASSERT_TRUE(ChooseMenu(F->N41));
  EXPECT_EQ(Layers()->Count(), 0);
  EXPECT_TRUE(SameBits(Background(), &Photo));
}

TEST_F(SimpleFrames, NoFrameToLoadShowsTheErrorAndChangesNothing) {
  Folder("Lite");
  Lites->FView->SetDirectory(browserkit::BrowserFolder("Lite"));
  TStack stack;
  MakeStack(stack);
  F->FramingMarker = "mon";
  F->Undo.Kind = "effect";
  F->ModifiedFlag = 100;  // saved
  WhenShown(Lites, [&] {
    EXPECT_EQ(Lites->FView->Count(), 0);
    ExpectMessage();
    Press(Lites->Button3);
    ExpectMessage();
    Press(Lites->Button4);  // OK: the dialog stays
    EXPECT_EQ(Lites->ModalResult, mrNone);
    ExpectStack(stack, "after OK failed");
    EXPECT_TRUE(SameBits(Background(), &Photo));
    Press(Lites->Button2);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N112));
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], "Unknown picture file extension (.)");
  EXPECT_EQ(Messages[1], "Unknown picture file extension (.)");
  ExpectStack(stack, "after Cancel");
  EXPECT_EQ(F->FramingMarker, "mon");
  EXPECT_EQ(F->Undo.Kind, "effect");
  EXPECT_EQ(F->ModifiedFlag, 100) << "nothing was laid: the document stays clean";
}

}  // namespace layerframes_lite_test
