// The Image menu as a user drives it: the quarter turns and flips, Image
// Size, Crop, Canvas Size, the Geometry tool and the Rotate dialog, through
// the menu, the modal gate and the controls' mouse and key entry points;
// every step undone and redone.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/CropL.h"
#include "app/Holst_rasm.h"
#include "app/Im_rasm.h"
#include "app/MGeom.h"
#include "app/Povorot.h"
#include "gfx32/Gfx32_Filters.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Parallel.h"
#include "tests/app/EffectsTestUtil.h"
#include "tests/support/PeerTool.h"

using namespace apptest;
using namespace effectstest;

namespace image_menu_test {

class ImageMenu : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Picture(7, 5);
  }
  // A W x H background whose every pixel differs, the document clean.
  void Picture(int32_t W, int32_t H) {
    FillPattern(Background(), W, H);
    F->ImgView->Changed();
    F->RenewUnframedPicture();
    F->Undo.Kind = "none";
    F->Redo.Kind = "none";
    F->ModifiedFlag = 100;
    Original.Assign(Background());
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  TBitmapLayer* AddLayer(const TFloatRectRec& Location, int32_t W = 4, int32_t H = 4) {
    auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
    FillPattern(l->Bitmap(), W, H, 255, 7);
    l->SetLocation(Location);
    return l;
  }
  void ExpectBackground(TBitmap32* Expected, const std::string& What) {
    EXPECT_TRUE(SameBits(Background(), Expected)) << What << ": " << FirstDifference(Background(), Expected);
  }
  // Undo gives the original back byte for byte, Redo Changed.
  void ExpectUndoRedo(TBitmap32* Changed, const std::string& What) {
    ASSERT_TRUE(ChooseMenu(F->N17)) << What;
    ExpectBackground(&Original, What + " undone");
    ASSERT_TRUE(ChooseMenu(F->N18)) << What;
    ExpectBackground(Changed, What + " redone");
  }
  // The rectangle R of Source as a picture of its own.
  static void Part(TBitmap32* Source, const TRect& R, TBitmap32* Out) {
    Out->SetSize(R.Right - R.Left, R.Bottom - R.Top);
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x) Out->SetPixel(x - R.Left, y - R.Top, Source->GetPixel(x, y));
  }
  // Replaces an edit's text as a user does: focus, select all, type.
  void TypeInto(TEdit* Edit, const std::string& Text) {
    Edit->SetFocus();
    Edit->SelectAll();
    Type(Text);
  }
  TBitmap32 Original;
};

// --- quarter turns and flips ----------------------------------------------------

TEST_F(ImageMenu, TurnsAndFlipsMoveEveryPixelAndUndoRedoThem) {
  struct Case {
    const char* Name;
    TMenuItem* Item;
    bool Swaps;
    // Where source pixel (x, y) of a W x H picture lands.
    TPoint (*To)(int32_t x, int32_t y, int32_t W, int32_t H);
  };
  const Case cases[] = {
      {"Rotate 90° CW", F->N903, true, [](int32_t x, int32_t y, int32_t, int32_t H) { return TPoint(H - 1 - y, x); }},
      {"Rotate 90° CCW", F->N908, true, [](int32_t x, int32_t y, int32_t W, int32_t) { return TPoint(y, W - 1 - x); }},
      {"Rotate 180°", F->N1801, false,
       [](int32_t x, int32_t y, int32_t W, int32_t H) { return TPoint(W - 1 - x, H - 1 - y); }},
      {"Mirror", F->N131, false, [](int32_t x, int32_t y, int32_t W, int32_t) { return TPoint(W - 1 - x, y); }},
      {"Vertical", F->N132, false, [](int32_t x, int32_t y, int32_t, int32_t H) { return TPoint(x, H - 1 - y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Picture(7, 5);
    F->ImgView->Layers()->Clear();
    const TFloatRectRec at{1.5f, 2, 5, 4.25f};
    TBitmapLayer* layer = AddLayer(at);
    ASSERT_TRUE(ChooseMenu(c.Item));
    ASSERT_EQ(Background()->Width(), c.Swaps ? 5 : 7);
    ASSERT_EQ(Background()->Height(), c.Swaps ? 7 : 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const TPoint t = c.To(x, y, 7, 5);
        ASSERT_EQ(Background()->GetPixel(t.X, t.Y), Original.GetPixel(x, y)) << "source " << x << "," << y;
      }
    EXPECT_EQ(F->Undo.Kind, "holst");
    EXPECT_EQ(F->ModifiedFlag, 777);
    EXPECT_TRUE(SameBits(F->UnframedPicture.get(), Background()));
    EXPECT_TRUE(layer->Location() == at);
    TBitmap32 changed;
    changed.Assign(Background());
    ExpectUndoRedo(&changed, c.Name);
    EXPECT_TRUE(layer->Location() == at);
  }
}

TEST_F(ImageMenu, ThreeByTwoClockwiseAndTwoCounterClockwiseTurns) {
  Picture(3, 2);
  ASSERT_TRUE(ChooseMenu(F->N903));
  ASSERT_EQ(Background()->Width(), 2);
  ASSERT_EQ(Background()->Height(), 3);
  EXPECT_EQ(Background()->GetPixel(1, 0), Original.GetPixel(0, 0));
  // Two counter-clockwise turns are one half turn.
  Picture(6, 4);
  ASSERT_TRUE(ChooseMenu(F->N1801));
  TBitmap32 half;
  half.Assign(Background());
  Picture(6, 4);
  ASSERT_TRUE(ChooseMenu(F->N908));
  ASSERT_TRUE(ChooseMenu(F->N908));
  ExpectBackground(&half, "two counter-clockwise turns");
}

TEST_F(ImageMenu, CommandsDoNothingWithoutAPicture) {
  Background()->Delete();
  F->ImgView->Changed();
  for (TMenuItem* item : {F->N903, F->N908, F->N1801, F->N131, F->N132}) item->Click();
  F->N37Click(F);
  F->N114Click(F);
  F->N11Click(F);
  F->N124Click(F);
  EXPECT_TRUE(Background()->Empty());
  EXPECT_EQ(F->Undo.Kind, "none");
}

// --- Image Size --------------------------------------------------------------------

TEST_F(ImageMenu, ImageSizeResamplesAndScalesLayerLocations) {
  Picture(400, 300);
  TBitmapLayer* layer = AddLayer({100, 60, 300, 240});
  // Halves go to even: 25 / 2 = 12.5 -> 12, 75 / 2 = 37.5 -> 38.
  TBitmapLayer* halves = AddLayer({25, 15, 75, 45});
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Rasm);
    Click(Rasm->Prop, 4, 4);  // proportions off
    EXPECT_FALSE(Rasm->Prop->Checked());
    TypeInto(Rasm->Edit1, "200");
    TypeInto(Rasm->Edit2, "100");
    Rasm->Resample->SetItemIndex(1);
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));
  ASSERT_EQ(Background()->Width(), 200);
  ASSERT_EQ(Background()->Height(), 100);
  // The background drawn through the bilinear filter, which stays set.
  TBitmap32 expected;
  expected.SetSize(200, 100);
  Original.SetStretchFilter(sfLinear2);
  Original.StretchDrawTo(&expected, TRect(0, 0, 200, 100));
  Original.SetStretchFilter(sfNearest);
  ExpectBackground(&expected, "bilinear 200 x 100");
  EXPECT_EQ(Background()->StretchFilter(), sfLinear2);
  EXPECT_TRUE(layer->Location() == (TFloatRectRec{50, 20, 150, 80}));
  EXPECT_TRUE(halves->Location() == (TFloatRectRec{12, 5, 38, 15}));
  EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "200x100");
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), Background()));
  TBitmap32 changed;
  changed.Assign(Background());
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Original, "undone");
  EXPECT_TRUE(layer->Location() == (TFloatRectRec{100, 60, 300, 240}));
  ASSERT_TRUE(ChooseMenu(F->N18));
  ExpectBackground(&changed, "redone");
  EXPECT_TRUE(layer->Location() == (TFloatRectRec{50, 20, 150, 80}));
}

TEST_F(ImageMenu, ImageSizeFiltersFollowTheResamplingChoice) {
  const TStretchFilter filters[] = {sfNearest, sfLinear2, sfSpline};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Picture(40, 30);
    QueueAnswer([&](TModalRequest&) {
      TypeInto(Rasm->Edit1, "57");  // height 43 by the proportions
      Rasm->Resample->SetItemIndex(i);
      return int32_t(mrOk);
    });
    ASSERT_TRUE(ChooseMenu(F->N37));
    TBitmap32 expected;
    expected.SetSize(57, 43);
    Original.SetStretchFilter(filters[i]);
    Original.StretchDrawTo(&expected, TRect(0, 0, 57, 43));
    ExpectBackground(&expected, "57 x 43");
    EXPECT_EQ(Background()->StretchFilter(), filters[i]);
  }
}

TEST_F(ImageMenu, ImageSizeFieldsFollowEachOther) {
  // Another aspect first: the second activation takes the new picture's.
  Picture(300, 100);
  QueueAnswer(int32_t(mrCancel));
  ASSERT_TRUE(ChooseMenu(F->N37));
  Picture(1600, 1200);
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(Rasm->Edit1->Text(), "1600");
    EXPECT_EQ(Rasm->Edit2->Text(), "1200");
    EXPECT_EQ(Rasm->Edit3->Text(), "7500");
    EXPECT_EQ(Rasm->Resample->ItemIndex(), 0);
    TypeInto(Rasm->Edit1, "800");
    EXPECT_EQ(Rasm->Edit2->Text(), "600");
    EXPECT_EQ(Rasm->Edit3->Text(), "1875");
    TypeInto(Rasm->Edit2, "300");
    EXPECT_EQ(Rasm->Edit1->Text(), "400");
    EXPECT_EQ(Rasm->Edit3->Text(), "469");  // 468.75
    TypeInto(Rasm->Edit3, "1875");
    EXPECT_EQ(Rasm->Edit1->Text(), "800");
    EXPECT_EQ(Rasm->Edit2->Text(), "600");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));
  ExpectBackground(&Original, "cancelled");
  EXPECT_EQ(F->Undo.Kind, "none");
}

TEST_F(ImageMenu, ALargePhotoOpensAtItsOwnSizeAndOkChangesOnlyTheUndoStep) {
  Picture(6000, 4000);
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(Rasm->Edit1->Text(), "6000");
    EXPECT_EQ(Rasm->Edit2->Text(), "4000");
    EXPECT_EQ(Rasm->Edit3->Text(), "93750");
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));
  ExpectBackground(&Original, "unchanged");
  EXPECT_EQ(F->Undo.Kind, "size");
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Original, "undone");
}

// A picture wider than the fields' 10000 opens at its own size (clamped it
// would open at 10000 x its height, a distorted picture that OK applied);
// a smaller picture afterwards has the 10000 limit again.
TEST_F(ImageMenu, APictureBeyondTheFieldsLimitOpensAtItsOwnSize) {
  Picture(12000, 300);
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(Rasm->Edit1->Text(), "12000");
    EXPECT_EQ(Rasm->Edit2->Text(), "300");
    EXPECT_EQ(Rasm->Edit3->Text(), "14062");  // 14062.5
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));
  ExpectBackground(&Original, "unchanged");
  Picture(1600, 1200);
  QueueAnswer([&](TModalRequest&) {
    TypeInto(Rasm->Edit1, "20000");
    EXPECT_EQ(Rasm->NewWidth(), 10000);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));
}

// A side typed past its limit (or brought past it by the proportions or
// the size) is held at the limit and, where the sides are linked, the other
// side follows the ratio: a 3:2 photo never comes out 1:1. Without "Keep
// proportions" each side is held on its own.
TEST_F(ImageMenu, ImageSizePastTheLimitsKeepsTheProportions) {
  Picture(600, 400);
  struct Case {
    const char* Name;
    bool Keep;
    TEdit* TRasm::*Field;
    const char* Typed;
    int32_t W, H;
  };
  const Case cases[] = {
      {"width 30000, linked", true, &TRasm::Edit1, "30000", 10000, 6667},
      {"height 30000, linked", true, &TRasm::Edit2, "30000", 10000, 6667},
      {"height 9000 asks width 13500", true, &TRasm::Edit2, "9000", 10000, 6667},
      {"size 500000", true, &TRasm::Edit3, "500000", 10000, 6667},
      {"size 390625 in range, its sides not", true, &TRasm::Edit3, "390625", 10000, 6667},
      {"width 30000 alone", false, &TRasm::Edit1, "30000", 10000, 400},
      {"height 30000 alone", false, &TRasm::Edit2, "30000", 600, 10000},
      {"size 500000 without the link", false, &TRasm::Edit3, "500000", 10000, 6667},
      {"width 1, linked", true, &TRasm::Edit1, "1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QueueAnswer([&](TModalRequest&) {
      Rasm->Prop->SetChecked(c.Keep);
      TypeInto(Rasm->*c.Field, c.Typed);
      EXPECT_EQ(Rasm->Edit1->Text(), std::to_string(c.W));
      EXPECT_EQ(Rasm->Edit2->Text(), std::to_string(c.H));
      // The size field shows at least 1 (Kb).
      EXPECT_EQ(Rasm->Edit3->Text(), std::to_string(std::max(1, TRasm::SizeInKb(c.W, c.H))));
      EXPECT_EQ(Rasm->NewWidth(), c.W);
      EXPECT_EQ(Rasm->NewHeight(), c.H);
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(F->N37));
  }
  Rasm->Prop->SetChecked(true);
  // OK makes the picture the fields show.
  QueueAnswer([&](TModalRequest&) {
    TypeInto(Rasm->Edit1, "30000");
    Rasm->Button1->Click();
    return int32_t(Rasm->ModalResult);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));
  EXPECT_EQ(Background()->Width(), 10000);
  EXPECT_EQ(Background()->Height(), 6667);
}

// A side below 1, or with no number, is not guessed at: OK says the range
// and the picture stays as it was.
TEST_F(ImageMenu, ImageSizeOkRefusesASideBelowItsRange) {
  Picture(600, 400);
  struct Case {
    TEdit* TRasm::*Field;
    const char* Typed;
    const char* Message;
  };
  const Case cases[] = {
      {&TRasm::Edit1, "0", "The width must be a whole number of pixels from 1 to 10000."},
      {&TRasm::Edit1, "-5", "The width must be a whole number of pixels from 1 to 10000."},
      {&TRasm::Edit1, "", "The width must be a whole number of pixels from 1 to 10000."},
      {&TRasm::Edit2, "0", "The height must be a whole number of pixels from 1 to 10000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Typed) + (c.Field == &TRasm::Edit1 ? " wide" : " high"));
    const size_t before = Requests.size();
    QueueAnswer([&](TModalRequest&) {
      TypeInto(Rasm->Edit1, "300");  // 300 x 200
      Rasm->Prop->SetChecked(false);
      (Rasm->*c.Field)->SetText(c.Typed);
      QueueAnswer(int32_t(mrOk));
      Rasm->Button1->Click();
      EXPECT_EQ(Rasm->ModalResult, mrNone);
      Rasm->Prop->SetChecked(true);
      return int32_t(Rasm->ModalResult == mrNone ? mrCancel : Rasm->ModalResult);
    });
    ASSERT_TRUE(ChooseMenu(F->N37));
    ASSERT_EQ(Requests.size(), before + 2);
    EXPECT_EQ(Requests.back().Text, c.Message);
    ExpectBackground(&Original, "refused");
  }
}

// --- Crop ----------------------------------------------------------------------------

TEST_F(ImageMenu, CropStartsInsetBySeventeenthAndCropsTheUnframedPhoto) {
  Picture(170, 85);
  AddLayer({10, 10, 40, 40});
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, CropLa);
    TPositionedLayer* crop = CropLa->CropLayer();
    EXPECT_TRUE(crop->Location() == (TFloatRectRec{10, 5, 160, 80}));
    EXPECT_EQ(CropLa->Selection(), crop);
    EXPECT_EQ(CropLa->RubberBand()->ChildLayer(), crop);
    // The view shows the photo darkened.
    TBitmap32 dark;
    dark.Assign(&Original);
    TMainForm::AdjustBrightness(&dark, -130);
    EXPECT_TRUE(SameBits(CropLa->Cropos->Bitmap(), &dark));
    QueueAnswer(int32_t(mrOk));  // "Frames may be deleted."
    Click(CropLa->Button2, 5, 5);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N114));
  EXPECT_EQ(Requests.back().Text, "Frames may be deleted. Do you want to continue?");
  TBitmap32 expected;
  Part(&Original, TRect(10, 5, 160, 80), &expected);
  ExpectBackground(&expected, "inset crop");
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &expected));
  EXPECT_EQ(F->Undo.Kind, "holst");
  // The dialog let its crop layer go; the rubber band stays.
  EXPECT_EQ(CropLa->CropLayer(), nullptr);
  EXPECT_EQ(CropLa->Cropos->Layers()->Count(), 1);
  EXPECT_TRUE(CropLa->Cropos->Bitmap()->Empty());
  ExpectUndoRedo(&expected, "crop");
}

// The unframed picture becomes the cropped background whatever the framing
// marker says, draw settings and all, and the undo step gives back the
// background with its border, not the unframed photo it was cropped from.
TEST_F(ImageMenu, CropRenewsTheUnframedPictureEvenAfterABorder) {
  Picture(170, 85);
  TBitmap32 unframed;
  unframed.Assign(F->UnframedPicture.get());
  Background()->FrameRectClipped(0, 0, 170, 85, 0xFF20C040u);
  Background()->SetDrawMode(dmBlend);
  Background()->SetStretchFilter(sfLinear);
  F->FramingMarker = "mon";
  Original.Assign(Background());
  QueueAnswer([&](TModalRequest&) {
    CropLa->CropLayer()->SetLocation({20, 10, 120, 70});
    QueueAnswer(int32_t(mrOk));
    CropLa->Button2->Click();
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N114));
  TBitmap32 expected;
  Part(&unframed, TRect(20, 10, 120, 70), &expected);
  ExpectBackground(&expected, "cropped");
  TBitmap32* u = F->UnframedPicture.get();
  EXPECT_TRUE(SameBits(u, &expected)) << FirstDifference(u, &expected);
  EXPECT_NE(u->Bits(), Background()->Bits());
  // The unframed picture is a picture of its own: drawing on the
  // background leaves it as it is.
  Background()->SetPixel(0, 0, 0xFF010203u);
  EXPECT_EQ(u->GetPixel(0, 0), expected.GetPixel(0, 0));
  Background()->SetPixel(0, 0, expected.GetPixel(0, 0));
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Original, "undone");
  EXPECT_EQ(Background()->DrawMode(), dmBlend);
  EXPECT_EQ(Background()->StretchFilter(), sfLinear);
}

TEST_F(ImageMenu, CropRectangleDraggedOutsideIsClamped) {
  Picture(170, 85);
  TFloatRectRec dragged{};
  QueueAnswer([&](TModalRequest&) {
    TPositionedLayer* crop = CropLa->CropLayer();
    // The bottom-right grip of the rubber band, dragged far beyond the picture.
    const TFloatRectRec a = CropLa->RubberBand()->GetAdjustedLocation();
    const int32_t gx = int32_t(a.Right), gy = int32_t(a.Bottom);
    Press(CropLa->Cropos, gx, gy);
    MoveTo(CropLa->Cropos, gx + 200, gy + 150);
    Release(CropLa->Cropos, gx + 200, gy + 150);
    dragged = crop->Location();
    QueueAnswer(int32_t(mrOk));
    CropLa->Button2->Click();
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N114));
  EXPECT_GT(dragged.Right, 170);
  EXPECT_GT(dragged.Bottom, 85);
  EXPECT_FLOAT_EQ(dragged.Left, 10);
  TBitmap32 expected;
  Part(&Original, TRect(10, 5, 170, 85), &expected);
  ExpectBackground(&expected, "clamped crop");
}

TEST_F(ImageMenu, CropRectanglesClampAndOrder) {
  struct Case {
    TFloatRectRec Location;
    TRect Expected;
  };
  const Case cases[] = {
      {{-5, -3, 50, 40}, TRect(0, 0, 50, 40)},       {{150, 90, 20, 10}, TRect(20, 10, 100, 60)},
      {{10.5f, 3.5f, 20.5f, 7.5f}, TRect(10, 4, 20, 8)}, {{120, 10, 150, 20}, TRect(0, 0, 0, 0)},
      {{-40, 10, -1, 20}, TRect(0, 0, 0, 0)},          {{30, 30, 30, 50}, TRect(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const TRect r = TCropLa::CropRect(c.Location, 100, 60);
    EXPECT_EQ(r, c.Expected) << c.Location.Left << "," << c.Location.Top << "," << c.Location.Right << ","
                             << c.Location.Bottom;
  }
}

TEST_F(ImageMenu, DecliningOrAnEmptyRectangleCropsNothing) {
  Picture(60, 40);
  // A border painted around the photo: the background is no longer the
  // unframed photo.
  Background()->FrameRectClipped(0, 0, 60, 40, 0xFF20C040u);
  F->FramingMarker = "mon";
  Original.Assign(Background());
  TBitmapLayer* layer = AddLayer({5, 5, 20, 20});
  TBitmap32 unframed;
  unframed.Assign(F->UnframedPicture.get());
  // Declined: the dialog closes as cancelled.
  QueueAnswer([&](TModalRequest&) {
    QueueAnswer(int32_t(mrCancel));
    CropLa->Button2->Click();
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N114));
  // The rectangle moved off the picture: nothing to crop, no question.
  QueueAnswer([&](TModalRequest&) {
    CropLa->CropLayer()->SetLocation({100, 50, 140, 80});
    CropLa->Button2->Click();
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N114));
  ExpectBackground(&Original, "not cropped");
  ASSERT_EQ(F->ImgView->Layers()->Count(), 1);
  EXPECT_EQ(F->ImgView->Layers()->Items(0), layer);
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &unframed));
  EXPECT_EQ(F->Undo.Kind, "none");
}

TEST_F(ImageMenu, CropViewBrightensInsideTheRectangle) {
  Picture(170, 85);
  QueueAnswer([&](TModalRequest&) {
    CropLa->Cropos->Repaint();
    Pump();
    TBitmap32* buf = CropLa->Cropos->Buffer();
    const TFloatRectRec a = CropLa->CropLayer()->GetAdjustedLocation();
    const TPoint in((int32_t(a.Left) + int32_t(a.Right)) / 2, (int32_t(a.Top) + int32_t(a.Bottom)) / 2);
    const TPoint out(int32_t(a.Left) - 3, int32_t(a.Top) - 3);
    const TPoint pin = CropLa->Cropos->ControlToBitmap(in), pout = CropLa->Cropos->ControlToBitmap(out);
    auto sum = [](TColor32 c) { return int32_t(RedComponent(c) + GreenComponent(c) + BlueComponent(c)); };
    // Outside: the darkened photo; inside: brighter than the photo itself
    // would be darkened.
    TBitmap32 dark;
    dark.Assign(&Original);
    TMainForm::AdjustBrightness(&dark, -130);
    EXPECT_EQ(buf->GetPixel(out.X, out.Y) & 0xFFFFFF, dark.GetPixel(pout.X, pout.Y) & 0xFFFFFF);
    EXPECT_GT(sum(buf->GetPixel(in.X, in.Y)), sum(dark.GetPixel(pin.X, pin.Y)));
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N114));
}

// --- Canvas Size ---------------------------------------------------------------------

TEST_F(ImageMenu, CanvasSizeWidensOnTheChosenColourCentred) {
  Picture(100, 80);
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Holst);
    EXPECT_EQ(Holst->Edit1->Text(), "100");
    EXPECT_EQ(Holst->Edit2->Text(), "80");
    Holst->Panel2->SetColor(TColor(0x00336699));
    TypeInto(Holst->Edit1, "120");
    EXPECT_EQ(Holst->Edit2->Text(), "96");
    Click(Holst->Button1, 5, 5);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
  ASSERT_EQ(Background()->Width(), 120);
  ASSERT_EQ(Background()->Height(), 96);
  TBitmap32 expected;
  expected.SetSize(120, 96);
  expected.ClearWith(0xFF996633u);
  Original.DrawToAt(&expected, 10, 8);
  ExpectBackground(&expected, "120 x 96");
  ExpectUndoRedo(&expected, "canvas");
}

// OK makes the unframed picture a copy of the new background when no
// painted frame freezes it (also when the size stays), and leaves it alone
// after a border.
TEST_F(ImageMenu, CanvasSizeRenewsTheUnframedPictureUnlessFramed) {
  struct Case {
    const char* Marker;
    int32_t Width;
  };
  for (const Case& c : {Case{"", 120}, Case{"", 100}, Case{"mon", 120}, Case{"mon", 100}}) {
    SCOPED_TRACE(testing::Message() << "marker '" << c.Marker << "', width " << c.Width);
    Picture(100, 80);
    Background()->SetDrawMode(dmBlend);
    Background()->SetStretchFilter(sfLinear);
    Background()->SetMasterAlpha(200);
    F->FramingMarker = c.Marker;
    // An unframed picture that is not the background's copy.
    TBitmap32 unframed;
    FillPattern(&unframed, 30, 20, 255, 5);
    F->UnframedPicture->Assign(&unframed);
    QueueAnswer([&](TModalRequest&) {
      TypeInto(Holst->Edit1, std::to_string(c.Width));
      Click(Holst->Button1, 5, 5);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
    ASSERT_EQ(Background()->Width(), c.Width);
    // The new canvas keeps the background's filter and draw mode.
    EXPECT_EQ(Background()->DrawMode(), dmBlend);
    EXPECT_EQ(Background()->StretchFilter(), sfLinear);
    TBitmap32* u = F->UnframedPicture.get();
    if (std::string(c.Marker).empty()) {
      EXPECT_TRUE(SameBits(u, Background())) << FirstDifference(u, Background());
      EXPECT_NE(u->Bits(), Background()->Bits());
      EXPECT_EQ(u->DrawMode(), Background()->DrawMode());
      EXPECT_EQ(u->StretchFilter(), Background()->StretchFilter());
      EXPECT_EQ(u->MasterAlpha(), Background()->MasterAlpha());
    } else {
      EXPECT_TRUE(SameBits(u, &unframed)) << FirstDifference(u, &unframed);
    }
    ASSERT_TRUE(ChooseMenu(F->N17));
    ExpectBackground(&Original, "undone");
    F->FramingMarker.clear();
  }
}

TEST_F(ImageMenu, CanvasSizeNarrowsByCuttingFromCentreOrCorner) {
  for (bool centre : {true, false}) {
    SCOPED_TRACE(centre);
    Picture(100, 80);
    QueueAnswer([&](TModalRequest&) {
      if (!centre) Click(Holst->CheckBox1, 4, 4);
      EXPECT_EQ(Holst->CheckBox1->Checked(), centre);
      TypeInto(Holst->Edit2, "60");  // width 75
      Click(Holst->Button1, 5, 5);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
    TBitmap32 expected;
    Part(&Original, centre ? TRect(12, 10, 87, 70) : TRect(0, 0, 75, 60), &expected);
    ExpectBackground(&expected, "75 x 60");
    Holst->CheckBox1->SetChecked(true);
  }
}

// The canvas and the crop are made in row bands on a large picture: the
// same bytes as the canvas cleared and the picture drawn opaque onto it,
// alpha and all, wherever the picture lies.
TEST_F(ImageMenu, PlacedPicturesMatchClearAndOpaqueDrawInBands) {
  if (RowBandCount(4096, 4096) < 2) GTEST_SKIP() << "one core: no bands";
  TBitmap32 src;
  FillPattern(&src, 1500, 1000, 200, 3);
  struct Case {
    int32_t W, H, X, Y;
  };
  const Case cases[] = {{2000, 1500, 250, 250},  // margins on every side
                        {1700, 1300, -100, -50},  // a piece cut out
                        {1800, 1400, 900, -300},  // partly beside
                        {1800, 1200, 1900, 0}};   // wholly beside: all fill
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.X << "," << c.Y);
    ASSERT_GT(RowBandCount(c.H, c.W), 1);
    TBitmap32 expected, placed;
    expected.SetSize(c.W, c.H);
    expected.ClearWith(0x80336699u);
    BlockTransfer(&expected, c.X, c.Y, &src, TRect(0, 0, src.Width(), src.Height()), dmOpaque, nullptr);
    placed.SetSizeForOverwrite(c.W, c.H);
    placed.ClearWith(0x12345678u);  // what a reused block may hold
    PlacePicture(placed, src, c.X, c.Y, 0x80336699u);
    EXPECT_TRUE(SameBits(&placed, &expected)) << FirstDifference(&placed, &expected);
  }
}

// A placed picture and its twin get the same bytes as the canvas cleared and
// the picture drawn opaque onto it, on one core or many, also beyond the
// size that is written past the cache; a twin of another size is refused.
TEST_F(ImageMenu, APlacedPictureAndItsTwinMatchClearAndOpaqueDraw) {
  TBitmap32 src;
  FillPattern(&src, 2200, 1700, 200, 3);
  struct Case {
    int32_t W, H, X, Y;
  };
  const Case cases[] = {{2400, 1900, 100, 100},   // margins on every side, above 16 MB
                        {2300, 1800, -50, 140},  // cut on the left, margins elsewhere
                        {300, 200, 7, -9},       // small: written through the cache
                        {2400, 1800, 2300, 0}};  // wholly beside: all fill
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.X << "," << c.Y);
    TBitmap32 expected, placed, twin;
    expected.SetSize(c.W, c.H);
    expected.ClearWith(0x80336699u);
    BlockTransfer(&expected, c.X, c.Y, &src, TRect(0, 0, src.Width(), src.Height()), dmOpaque, nullptr);
    placed.SetSizeForOverwrite(c.W, c.H);
    placed.ClearWith(0x12345678u);  // what a reused block may hold
    twin.SetSizeForOverwrite(c.W, c.H);
    twin.ClearWith(0x9ABCDEF0u);
    PlacePicture(placed, src, c.X, c.Y, 0x80336699u, &twin);
    EXPECT_TRUE(SameBits(&placed, &expected)) << FirstDifference(&placed, &expected);
    EXPECT_TRUE(SameBits(&twin, &expected)) << FirstDifference(&twin, &expected);
  }
  TBitmap32 placed, twin;
  placed.SetSize(40, 30);
  twin.SetSize(40, 31);
  twin.ClearWith(0xFF000000u);
  EXPECT_THROW(PlacePicture(placed, src, 0, 0, 0, &twin), Exception);
  EXPECT_EQ(twin.GetPixel(0, 0), 0xFF000000u);
}

// Canvas Size flattens the picture only when "Crop Visual" asks for it,
// and then shows the layers over the background.
TEST_F(ImageMenu, CanvasSizeFlattensOnlyForCropVisual) {
  Picture(40, 20);
  TBitmapLayer* layer = AddLayer({4, 2, 12, 10}, 8, 8);
  F->SelectLayer(layer);
  F->FlattenedPicture->Delete();
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(F->SelectedLayer, nullptr);
    EXPECT_TRUE(F->FlattenedPicture->Empty());
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
  EXPECT_TRUE(F->FlattenedPicture->Empty());
  TBitmap32 flat;
  QueueAnswer([&](TModalRequest&) {
    Click(Holst->LbButton1, 5, 5);
    F->FlattenPicture();
    flat.Assign(F->FlattenedPicture.get());
    EXPECT_FALSE(SameBits(&flat, &Original));
    EXPECT_TRUE(SameBits(Holst->Image321->Bitmap(), &flat)) << FirstDifference(Holst->Image321->Bitmap(), &flat);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
}

// Crop Visual shows the whole picture fitted to the preview, at the scale
// and offsets through which the mouse's points are read back: each pixel
// of the preview is the picture's pixel under it.
TEST_F(ImageMenu, CanvasSizeCropVisualShowsTheWholePictureAtItsScale) {
  Picture(40, 20);
  QueueAnswer([&](TModalRequest&) {
    Click(Holst->LbButton1, 5, 5);
    Holst->Image321->Repaint();
    TBitmap32* shown = Holst->Image321->Buffer();
    const double f = Holst->Factor;
    const TPoint samples[] = {{0, 0}, {39, 0}, {0, 19}, {39, 19}, {17, 9}, {25, 13}};
    for (const TPoint& p : samples) {
      const int32_t x = Holst->OffsetX + int32_t((p.X + 0.5) / f), y = Holst->OffsetY + int32_t((p.Y + 0.5) / f);
      EXPECT_EQ(shown->GetPixel(x, y), Original.GetPixel(p.X, p.Y)) << p.X << ", " << p.Y;
    }
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
}

TEST_F(ImageMenu, CanvasSizeCropVisualByMouse) {
  Picture(400, 200);
  TRect Selected;
  QueueAnswer([&](TModalRequest&) {
    Click(Holst->LbButton1, 5, 5);
    EXPECT_FALSE(Holst->LbButton1->Enabled());
    EXPECT_FALSE(Holst->CheckBox1->Enabled());
    EXPECT_EQ(Holst->ClientWidth(), 544);
    const double f = Holst->Factor;
    EXPECT_NEAR(f, 400.0 / Holst->Image321->ClientWidth(), 1e-9);
    // Drag from picture (40, 20) to (240, 120) in preview pixels.
    auto px = [&](int32_t x) { return int32_t(std::lround(x / f)) + Holst->OffsetX; };
    auto py = [&](int32_t y) { return int32_t(std::lround(y / f)) + Holst->OffsetY; };
    Press(Holst->Image321, px(240), py(120));
    MoveTo(Holst->Image321, px(100), py(60));
    MoveTo(Holst->Image321, px(40), py(20));
    Release(Holst->Image321, px(40), py(20));
    Click(Holst->Button3, 5, 5);
    const TRect s = Holst->Selection;
    EXPECT_NEAR(s.Left, 40, 2);
    EXPECT_NEAR(s.Top, 20, 2);
    EXPECT_NEAR(s.Right, 240, 2);
    EXPECT_NEAR(s.Bottom, 120, 2);
    EXPECT_EQ(Holst->Edit1->Text(), IntToStr(s.Right - s.Left));
    EXPECT_EQ(Holst->Edit2->Text(), IntToStr(s.Bottom - s.Top));
    Selected = s;
    Click(Holst->Button1, 5, 5);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));
  TBitmap32 expected;
  Part(&Original, Selected, &expected);
  ExpectBackground(&expected, "cut out");
}

// --- Geometry ----------------------------------------------------------------------------

class Geometry : public ImageMenu {
 protected:
  // The preview point of corner i in Dst's client coordinates.
  static TPoint Corner(int32_t i) { return TPoint(ProGeomo->X[i], ProGeomo->Y[i]); }
};

TEST_F(Geometry, UnchangedCornersReproduceThePictureAtThePreviewsSize) {
  Picture(1000, 500);
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, ProGeomo);
    EXPECT_EQ(ProGeomo->Src->Bitmap()->Width(), 478);
    EXPECT_EQ(ProGeomo->Src->Bitmap()->Height(), 239);
    EXPECT_EQ(Corner(2), TPoint(477, 238));
    EXPECT_TRUE(ProGeomo->SpeedButton1->Enabled());
    Click(ProGeomo->Button2, 5, 5);
    return 0;
  });
  Background()->SetStretchFilter(sfSpline);
  const TDrawMode mode = Background()->DrawMode();
  ASSERT_TRUE(ChooseMenu(F->mnPerspective));
  ASSERT_EQ(Background()->Width(), 998);
  ASSERT_EQ(Background()->Height(), 498);
  EXPECT_EQ(F->Undo.Kind, "holst");
  // The background keeps its own draw settings; the picture the step
  // holds is the old one, its opaque outline and its settings included.
  EXPECT_EQ(Background()->StretchFilter(), sfSpline);
  EXPECT_EQ(Background()->DrawMode(), mode);
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Original, "undone");
  EXPECT_EQ(Background()->StretchFilter(), sfSpline);
  EXPECT_EQ(Background()->DrawMode(), mode);
}

TEST_F(Geometry, APressAwayFromEveryCornerMovesAllFour) {
  Picture(200, 100);
  QueueAnswer([&](TModalRequest&) {
    TPoint before[4];
    for (int32_t i = 0; i < 4; ++i) before[i] = Corner(i);
    // Within 2 pixels of corner 1: only that corner moves.
    Press(ProGeomo->Dst, before[1].X - 2, before[1].Y + 2);
    MoveTo(ProGeomo->Dst, before[1].X - 32, before[1].Y + 22);
    Release(ProGeomo->Dst, before[1].X - 32, before[1].Y + 22);
    EXPECT_EQ(Corner(1), TPoint(before[1].X - 30, before[1].Y + 20));
    EXPECT_EQ(Corner(0), before[0]);
    EXPECT_EQ(Corner(2), before[2]);
    // Three pixels off every corner: the whole quadrilateral moves.
    Press(ProGeomo->Dst, before[3].X + 3, before[3].Y - 3);
    MoveTo(ProGeomo->Dst, before[3].X + 13, before[3].Y - 8);
    Release(ProGeomo->Dst, before[3].X + 13, before[3].Y - 8);
    EXPECT_EQ(Corner(0), TPoint(before[0].X + 10, before[0].Y - 5));
    EXPECT_EQ(Corner(1), TPoint(before[1].X - 20, before[1].Y + 15));
    EXPECT_EQ(Corner(2), TPoint(before[2].X + 10, before[2].Y - 5));
    EXPECT_EQ(Corner(3), TPoint(before[3].X + 10, before[3].Y - 5));
    EXPECT_EQ(ProGeomo->Dragged, -1);
    Click(ProGeomo->Button4, 5, 5);  // Reset
    EXPECT_EQ(Corner(0), before[0]);
    EXPECT_EQ(Corner(1), before[1]);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPerspective));
  ExpectBackground(&Original, "cancelled");
}

TEST_F(Geometry, ALayerTargetStartsTransparent) {
  Picture(60, 40);
  TBitmapLayer* layer = AddLayer({10, 10, 110, 60}, 50, 25);  // shown at twice its size
  TBitmap32 before;
  before.Assign(layer->Bitmap());
  F->SelectLayer(layer);
  QueueAnswer([&](TModalRequest&) {
    EXPECT_FALSE(ProGeomo->SpeedButton1->Enabled());
    EXPECT_EQ(ProGeomo->TargetLayer(), layer);
    // The top-right corner pulled inwards: a keystone.
    ProGeomo->X[1] -= 100;
    ProGeomo->Y[1] += 60;
    ProGeomo->Redraw();
    ProGeomo->Button2->Click();
    return 0;
  });
  ProGeomo->ShowModal();
  TBitmap32* p = layer->Bitmap();
  ASSERT_FALSE(p->Empty());
  // The corner beyond the pulled edge stays fully transparent; the middle
  // of the left edge holds the picture.
  EXPECT_EQ(p->GetPixel(p->Width() - 1, 0) >> 24, 0u);
  EXPECT_EQ(p->GetPixel(6, p->Height() / 2) >> 24, 255u);
  EXPECT_EQ(F->Undo.Kind, "geom");
  const TFloatRectRec loc = layer->Location();
  EXPECT_FLOAT_EQ(loc.Left, 10);
  EXPECT_FLOAT_EQ(loc.Right - loc.Left, 2.0f * float(p->Width()));
  ASSERT_TRUE(ChooseMenu(F->N17));
  EXPECT_TRUE(SameBits(layer->Bitmap(), &before));
  EXPECT_TRUE(layer->Location() == (TFloatRectRec{10, 10, 110, 60}));
}

TEST_F(Geometry, CornersOnOneLineRaiseAReadableErrorAndChangeNothing) {
  Picture(100, 50);
  QueueAnswer([&](TModalRequest&) {
    for (int32_t i = 0; i < 4; ++i) ProGeomo->Y[i] = 10;
    ProGeomo->Redraw();  // the preview survives it
    EXPECT_THROW(ProGeomo->Button2->Click(), Exception);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPerspective));
  ExpectBackground(&Original, "unchanged");
  EXPECT_EQ(F->Undo.Kind, "none");
}

TEST_F(Geometry, IdlingRepaintsOnlyWhileShownAndAtMostEvery40Ms) {
  auto idle = [&](int32_t Ms) {
    for (int32_t i = 0; i < Ms; ++i) {
      AdvanceClock(1);
      bool done = true;
      ASSERT_TRUE(bool(Application->OnIdle));
      Application->OnIdle(Application, done);
      EXPECT_TRUE(done) << "the idle handler asks for more idle time";
      Pump();
    }
  };
  Pump();
  const int32_t hidden = ProGeomo->OutlinePaints;
  const float phase = ProGeomo->StipplePhase;
  idle(1000);
  EXPECT_EQ(ProGeomo->OutlinePaints, hidden);
  EXPECT_EQ(ProGeomo->IdleRepaints, 0);
  EXPECT_LT(ProGeomo->StipplePhase, phase);
  Picture(100, 50);
  int32_t shown = 0, asked = 0;
  QueueAnswer([&](TModalRequest&) {
    Pump();
    const int32_t start = ProGeomo->OutlinePaints;
    idle(1000);
    shown = ProGeomo->OutlinePaints - start;
    asked = ProGeomo->IdleRepaints;
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPerspective));
  EXPECT_GT(shown, 5);
  EXPECT_LE(shown, 25);
  EXPECT_LE(asked, 25);
}

// --- Rotate ---------------------------------------------------------------------------------

class Rotate : public ImageMenu {
 protected:
  void SetUp() override {
    ImageMenu::SetUp();
    Picture(30, 20);
    Layer = AddLayer({5, 6, 14, 13}, 9, 7);
    // Alpha that varies, so a lost or unturned alpha shows.
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const TColor32 c = Layer->Bitmap()->GetPixel(x, y);
        Layer->Bitmap()->SetPixel(x, y, (c & 0xFFFFFF) | uint32_t(100 + 20 * x + 5 * y) << 24);
      }
    Saved.Assign(Layer->Bitmap());
    F->SelectLayer(Layer);
  }
  TBitmapLayer* Layer = nullptr;
  TBitmap32 Saved;
};

TEST_F(Rotate, QuarterTurnsPermuteColoursAndAlpha) {
  struct Case {
    int32_t Angle;
    // Where source pixel (x, y) of a W x H picture lands.
    TPoint (*To)(int32_t x, int32_t y, int32_t W, int32_t H);
  };
  const Case cases[] = {
      {90, [](int32_t x, int32_t y, int32_t, int32_t H) { return TPoint(H - 1 - y, x); }},
      {-90, [](int32_t x, int32_t y, int32_t W, int32_t) { return TPoint(y, W - 1 - x); }},
  };
  for (const Case& c : cases) {
    for (bool bilinear : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Angle << (bilinear ? " bilinear" : " nearest"));
      TBitmap32 p;
      p.Assign(&Saved);
      TPovor::TurnPicture(&p, c.Angle, bilinear);
      ASSERT_EQ(p.Width(), 7);
      ASSERT_EQ(p.Height(), 9);
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
          const TPoint t = c.To(x, y, 9, 7);
          const TColor32 s = Saved.GetPixel(x, y);
          // The alpha's outer two pixels go through black.
          const bool edge = x < 2 || y < 2 || x >= 7 || y >= 5;
          const TColor32 want = (s & 0xFFFFFF) | (edge ? 0u : s & 0xFF000000u);
          ASSERT_EQ(p.GetPixel(t.X, t.Y), want) << "source " << x << "," << y;
        }
    }
  }
}

namespace image_menu_test {

// A free turn as two pictures turned apart: the colours, and the alpha as
// grey with its outer two pixels black, its intensity made the alpha of
// the turned colours (where no source pixel lands: transparent black).
std::unique_ptr<TBitmap32> TurnedApart(TBitmap32* Pic, double Degrees, bool Bilinear) {
  TAffineTransformation t;
  const TPoint size = TPovor::TurnMapping(Pic->Width(), Pic->Height(), Degrees, t);
  TBitmap32 source, grey, alpha;
  source.Assign(Pic);
  grey.SetSize(Pic->Width(), Pic->Height());
  AlphaToGrayscale(&grey, Pic);
  for (int32_t i = 0; i < 2; ++i) grey.FrameRectClipped(i, i, grey.Width() - i, grey.Height() - i, clBlack32);
  for (TBitmap32* b : {&source, &grey}) {
    b->SetDrawMode(dmOpaque);
    b->SetStretchFilter(Bilinear ? sfLinear : sfNearest);
  }
  auto colours = std::make_unique<TBitmap32>();
  colours->SetSize(size.X, size.Y);
  colours->Clear();
  TransformBitmap(colours.get(), &source, &t);
  alpha.SetSize(size.X, size.Y);
  alpha.Clear();
  TransformBitmap(&alpha, &grey, &t);
  IntensityToAlpha(colours.get(), &alpha);
  return colours;
}

}  // namespace image_menu_test

TEST_F(Rotate, FreeTurnsAreTheColoursAndTheEdgeFadedAlphaTurnedApart) {
  // Colours and alpha that vary apart from each other, so a channel mixed
  // with another, an edge not faded or a corner not cleared shows.
  TBitmap32 pic;
  pic.SetSize(23, 17);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 23; ++x)
      pic.SetPixel(x, y, uint32_t(255 - 9 * x) << 24 | uint32_t(11 * x) << 16 | uint32_t(15 * y) << 8 |
                             uint32_t((37 * x + 53 * y) & 255));
  pic.SetDrawMode(dmBlend);
  pic.SetMasterAlpha(200);
  for (double angle : {30.0, -45.0, 135.0, 7.5}) {
    for (bool bilinear : {false, true}) {
      SCOPED_TRACE(testing::Message() << angle << (bilinear ? " bilinear" : " nearest"));
      const std::unique_ptr<TBitmap32> want = image_menu_test::TurnedApart(&pic, angle, bilinear);
      TBitmap32 p;
      p.Assign(&pic);
      TPovor::TurnPicture(&p, angle, bilinear);
      ASSERT_EQ(p.Width(), want->Width());
      ASSERT_EQ(p.Height(), want->Height());
      for (int32_t y = 0; y < p.Height(); ++y)
        for (int32_t x = 0; x < p.Width(); ++x)
          ASSERT_EQ(p.GetPixel(x, y), want->GetPixel(x, y)) << x << "," << y;
      EXPECT_EQ(p.DrawMode(), dmBlend);
      EXPECT_EQ(p.MasterAlpha(), 200u);
    }
  }
}

TEST_F(Rotate, ThirtyDegreesAgreesWithPillow) {
  VELMORA_REQUIRE_PEER(HavePythonModules({"PIL"}), "Pillow");
  // A smooth opaque picture: the two sides sample it at slightly different
  // points, which a smooth picture forgives and noise would not.
  TBitmap32 pic;
  pic.SetSize(90, 60);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 90; ++x)
      pic.SetPixel(x, y, 0xFF000000u | uint32_t(x * 255 / 89) << 16 | uint32_t(y * 255 / 59) << 8 | uint32_t((x + y) * 255 / 148));
  const std::string in = PathOf("layer.png"), out = PathOf("turned.png");
  WritePng(in, ToRgba(&pic));
  auto r = RunCommand("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + in + "').convert('RGBA').rotate(30, Image.BILINEAR, expand=True).save('" + out + "')\"");
  ASSERT_TRUE(r.Ok()) << r.Stderr;
  const RgbaImage peer = ReadPng(out);
  // Pillow turns counter-clockwise for a positive angle; ours clockwise.
  TPovor::TurnPicture(&pic, -30, true);
  const RgbaImage ours = ToRgba(&pic);
  ASSERT_NEAR(ours.Width, peer.Width, 2);
  ASSERT_NEAR(ours.Height, peer.Height, 2);
  // Centres on each other; compared where both are opaque.
  const int dx = (peer.Width - ours.Width) / 2, dy = (peer.Height - ours.Height) / 2;
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < ours.Height; ++y)
    for (int x = 0; x < ours.Width; ++x) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= peer.Width || py >= peer.Height) continue;
      const uint8_t* a = ours.Pixel(x, y);
      const uint8_t* b = peer.Pixel(px, py);
      if (a[3] != 255 || b[3] != 255) continue;
      for (int c = 0; c < 3; ++c) sum += (double(a[c]) - b[c]) * (double(a[c]) - b[c]);
      n += 3;
    }
  ASSERT_GT(n, size_t(3 * 60 * 40));
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(sum / double(n), 1e-9));
  EXPECT_GE(psnr, 30) << "PSNR " << psnr;
}

TEST_F(Rotate, OkTurnsTheLayerAndCancelRestoresIt) {
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Povor);
    TypeInto(Povor->Edit1, "90");
    EXPECT_EQ(Povor->Angle->Position(), 90);
    Click(Povor->Button3, 5, 5);  // Preview
    EXPECT_EQ(Layer->Bitmap()->Width(), 7);
    EXPECT_TRUE(Layer->Location() == (TFloatRectRec{5, 6, 12, 15}));
    Click(Povor->Button2, 5, 5);  // Cancel
    return 0;
  });
  Povor->ShowModal();
  EXPECT_TRUE(SameBits(Layer->Bitmap(), &Saved));
  EXPECT_TRUE(Layer->Location() == (TFloatRectRec{5, 6, 14, 13}));

  // Shown at twice its size: the picture is first resampled to 18 x 14.
  Layer->SetLocation({5, 6, 23, 20});
  QueueAnswer([&](TModalRequest&) {
    Povor->Angle->SetPosition(180);
    EXPECT_EQ(Povor->Edit1->Text(), "180");
    Click(Povor->Button4, 5, 5);  // OK
    return 0;
  });
  Povor->ShowModal();
  EXPECT_EQ(Layer->Bitmap()->Width(), 18);
  EXPECT_EQ(Layer->Bitmap()->Height(), 14);
  EXPECT_TRUE(Layer->Location() == (TFloatRectRec{5, 6, 23, 20}));
  EXPECT_EQ(F->Undo.Kind, "geom");
  ASSERT_TRUE(ChooseMenu(F->N17));
  EXPECT_TRUE(SameBits(Layer->Bitmap(), &Saved));
  EXPECT_TRUE(Layer->Location() == (TFloatRectRec{5, 6, 23, 20}));
}

TEST_F(Rotate, AnglesOutOfRangeAreRefusedAndNoLayerMeansNothing) {
  QueueAnswer([&](TModalRequest&) {
    QueueAnswer(int32_t(mrOk));
    TypeInto(Povor->Edit1, "200");  // "2" and "20" are taken on the way
    EXPECT_EQ(Povor->Angle->Position(), 20);
    return int32_t(mrCancel);
  });
  Povor->ShowModal();
  EXPECT_EQ(Requests[1].Text, "Значения могут лежать в диапазоне от -180 до 180 градусов.");
  F->SelectLayer(nullptr);
  QueueAnswer([&](TModalRequest&) {
    Povor->Angle->SetPosition(45);
    Povor->Button3->Click();
    Povor->Button4->Click();
    return 0;
  });
  Povor->ShowModal();
  EXPECT_TRUE(SameBits(Layer->Bitmap(), &Saved));
}

}  // namespace image_menu_test
