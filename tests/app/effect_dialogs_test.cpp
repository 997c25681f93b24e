// The adjustment and effect dialogs driven as a user drives them: opened by
// their commands through the modal gate, the sliders released with the
// mouse, Preview, OK and Cancel pressed.
#include "app/BridContr.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/GamUnit.h"
#include "app/SprayUnit.h"
#include "app/WaveUnit.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;
using namespace effectstest;

namespace effect_dialogs_test {

class Dialogs : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    FillPattern(F->ImgView->Bitmap(), 64, 48);
    F->ImgView->Changed();
    F->ModifiedFlag = 100;
    Original.Assign(F->ImgView->Bitmap());
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  // The handle's middle.
  static TPoint HandleOf(TGaugeBar* g) {
    const TRect r = g->GetHandleRect();
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // Presses the mouse on the slider's handle and lets it go without moving.
  void ReleaseOn(TGaugeBar* g) {
    const TPoint p = HandleOf(g);
    Click(g, p.X, p.Y);
  }
  // Sets the slider, then lets the mouse go on it.
  void Slide(TGaugeBar* g, int32_t Position) {
    g->SetPosition(Position);
    ReleaseOn(g);
  }
  // The original picture with Fn applied.
  void Expected(TBitmap32* Out, const std::function<void(TBitmap32*)>& Fn) {
    Out->Assign(&Original);
    Fn(Out);
  }
  void ExpectBackground(TBitmap32* Expected, const std::string& What) {
    EXPECT_TRUE(SameBits(Background(), Expected)) << What << ": " << FirstDifference(Background(), Expected);
  }
  void ExpectUndoAndRedo(TBitmap32* Effect) {
    ASSERT_TRUE(ChooseMenu(F->N17));
    ExpectBackground(&Original, "undo");
    ASSERT_TRUE(ChooseMenu(F->N18));
    ExpectBackground(Effect, "redo");
  }
  TBitmap32 Original;
};

TEST_F(Dialogs, ColorBalanceUsesAllThreeSlidersFromTheSavedCopyOnEachRelease) {
  TBitmap32 green, quality;
  Expected(&green, [](TBitmap32* b) { TMainForm::BalanceColorsFast(b, 0, -10, 0); });
  Expected(&quality, [](TBitmap32* b) { TMainForm::BalanceColorsQuality(b, 0, -10, 30); });
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Gamma);
    EXPECT_EQ(F->Undo.Kind, "effect");  // recorded before the dialog shows
    Slide(Gamma->GaugeBar1, 20);
    TBitmap32 red;
    Expected(&red, [](TBitmap32* b) { TMainForm::BalanceColorsFast(b, 20, 0, 0); });
    ExpectBackground(&red, "red 20");
    Gamma->Button3->Click();  // Reset
    EXPECT_EQ(Gamma->GaugeBar1->Position(), 0);
    ExpectBackground(&Original, "reset");
    Slide(Gamma->GaugeBar2, -10);
    ExpectBackground(&green, "green -10 after reset");
    // The finer balance, chosen by a click, with a third slider set.
    Gamma->GaugeBar3->SetPosition(30);
    Click(Gamma->Qval, 4, 4);
    EXPECT_TRUE(Gamma->Qval->Checked());
    ExpectBackground(&quality, "best quality");
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N39));
  ExpectBackground(&quality, "after OK");
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &quality));
  ExpectUndoAndRedo(&quality);
  Gamma->Speed->SetChecked(true);
}

TEST_F(Dialogs, ColorBalanceCancelGivesThePictureBackAndKeepsTheUndoStep) {
  F->LayerOpacity->SetPosition(100);
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(F->LayerOpacity->Position(), 255);
    // Sliders start at 0 on every activation.
    for (TGaugeBar* g : {Gamma->GaugeBar1, Gamma->GaugeBar2, Gamma->GaugeBar3}) EXPECT_EQ(g->Position(), 0);
    Slide(Gamma->GaugeBar1, 40);
    Slide(Gamma->GaugeBar3, -35);
    EXPECT_FALSE(SameBits(Background(), &Original));
    return int32_t(mrCancel);
  });
  Gamma->GaugeBar1->SetPosition(7);
  ASSERT_TRUE(ChooseMenu(F->N39));
  ExpectBackground(&Original, "cancel");
  EXPECT_EQ(F->Undo.Kind, "effect");
  EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &Original));
  EXPECT_EQ(F->LayerOpacity->Position(), 100);
}

TEST_F(Dialogs, BrightnessContrastAppliesTheReleasedSliderFirst) {
  TBitmap32 contrastOnly, brightFirst, contrastFirst;
  Expected(&contrastOnly, [](TBitmap32* b) { TMainForm::AdjustContrast(b, 150); });
  Expected(&brightFirst, [](TBitmap32* b) {
    TMainForm::AdjustBrightness(b, 60);
    TMainForm::AdjustContrast(b, 150);
  });
  Expected(&contrastFirst, [](TBitmap32* b) {
    TMainForm::AdjustContrast(b, 150);
    TMainForm::AdjustBrightness(b, 60);
  });
  ASSERT_FALSE(SameBits(&brightFirst, &contrastFirst));
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Brid);
    Slide(Brid->GaugeBar2, 150);
    ExpectBackground(&contrastOnly, "contrast");
    Slide(Brid->GaugeBar1, 60);
    ExpectBackground(&brightFirst, "brightness released");
    ReleaseOn(Brid->GaugeBar2);
    ExpectBackground(&contrastFirst, "contrast released");
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N38));
  ExpectBackground(&contrastFirst, "after OK");
  ExpectUndoAndRedo(&contrastFirst);
}

TEST_F(Dialogs, NothingHappensWhileASliderIsDraggedOnlyWhenItIsReleased) {
  QueueAnswer([&](TModalRequest&) {
    TGaugeBar* g = Brid->GaugeBar1;
    const TPoint p = HandleOf(g);
    Press(g, p.X, p.Y);
    MoveTo(g, p.X + 60, p.Y);
    const int32_t dragged = g->Position();
    EXPECT_GT(dragged, 0);
    ExpectBackground(&Original, "while dragging");
    Release(g, p.X + 60, p.Y);
    EXPECT_EQ(g->Position(), dragged);
    TBitmap32 bright;
    Expected(&bright, [&](TBitmap32* b) { TMainForm::AdjustBrightness(b, dragged); });
    ExpectBackground(&bright, "released");
    // Reset gives the saved copy back.
    Brid->Button3->Click();
    ExpectBackground(&Original, "reset");
    Slide(g, 90);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N38));
  ExpectBackground(&Original, "cancel");
}

TEST_F(Dialogs, SprayPreviewsOneSprayOverTheOriginalAndOkAppliesItOnce) {
  TBitmap32 second, applied;
  auto spray = [](TBitmap32* b, int32_t amount, uint32_t seed) {
    RandSeed = seed;
    Through24(b, b, [&](TBitmap& s, TBitmap&) {
      SprayEffect(&s, amount);
      return &s;
    });
  };
  Expected(&second, [&](TBitmap32* b) { spray(b, 9, 41); });
  Expected(&applied, [&](TBitmap32* b) { spray(b, 9, 77); });
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, SprayWin);
    SprayWin->Value->SetPosition(3);
    Click(SprayWin->Button3, 5, 5);
    EXPECT_FALSE(SameBits(Background(), &Original));
    SprayWin->Value->SetPosition(9);
    RandSeed = 41;
    Click(SprayWin->Button3, 5, 5);
    ExpectBackground(&second, "second preview");
    RandSeed = 77;
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N9));
  ExpectBackground(&applied, "OK");
  EXPECT_TRUE(F->EffectSourcePicture->Empty());
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &applied));
  ExpectUndoAndRedo(&applied);
}

TEST_F(Dialogs, EffectDialogCancelBeforeOrAfterAPreviewChangesNothing) {
  // Before any preview.
  QueueAnswer(int32_t(mrCancel));
  ASSERT_TRUE(ChooseMenu(F->N78));
  ExpectBackground(&Original, "cancel at once");
  EXPECT_EQ(F->Undo.Kind, "none");
  // After previews of the softness.
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, DeFoc);
    DeFoc->Value->SetPosition(4);
    Click(DeFoc->Button3, 5, 5);
    Click(DeFoc->Ras, 4, 4);
    Click(DeFoc->Button3, 5, 5);
    TBitmap32 soft;
    Expected(&soft, [](TBitmap32* b) {
      Through24(b, b, [](TBitmap& s, TBitmap&) {
        DiagonalSmoothEffect(&s, 4);
        return &s;
      });
    });
    ExpectBackground(&soft, "soft focus preview");
    Click(DeFoc->Button2, 5, 5);
    return int32_t(mrNone);
  });
  ASSERT_TRUE(ChooseMenu(F->N76));
  ExpectBackground(&Original, "cancel after preview");
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_TRUE(F->EffectSourcePicture->Empty());
  EXPECT_EQ(F->ModifiedFlag, 777);  // the previews changed the picture on screen
}

TEST_F(Dialogs, SharpnessOkAppliesTheSlidersStrength) {
  TBitmap32 sharp;
  Expected(&sharp, [](TBitmap32* b) {
    Through24(b, b, [](TBitmap& s, TBitmap& d) {
      TMainForm::SharpenBitmap(&s, &d, 3);
      return &d;
    });
  });
  QueueAnswer([&](TModalRequest&) {
    Effect->Value->SetPosition(3);
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N78));
  ExpectBackground(&sharp, "sharpness 3");
  ExpectUndoAndRedo(&sharp);
}

TEST_F(Dialogs, WaveStartsAtLowFrequencyAndAppliesItsThreeSettings) {
  Waves->Nu->SetItemIndex(2);
  TBitmap32 wave;
  Expected(&wave, [](TBitmap32* b) {
    Through24(b, b, [](TBitmap& s, TBitmap&) {
      WaveEffect(&s, 6, 4, 1);
      return &s;
    });
  });
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Waves);
    EXPECT_EQ(Waves->Nu->ItemIndex(), 0);
    Waves->Value->SetPosition(6);
    Waves->Interf->SetPosition(4);
    Waves->Nu->SetItemIndex(1);
    Click(Waves->Button3, 5, 5);
    ExpectBackground(&wave, "preview");
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N63));
  ExpectBackground(&wave, "OK");
  ExpectUndoAndRedo(&wave);
}

// The layer panel's opacity gauge, driven with the mouse: the panel is
// never shown by a command, so the test shows it to reach the gauge.
TEST_F(Dialogs, OpacityGaugeSetsTheSelectedBitmapLayersMasterAlphaAndMarksTheDocument) {
  F->SidePanel->SetVisible(true);
  F->pnlBitmapLayer->SetVisible(true);
  Pump();
  TGaugeBar* g = F->LayerOpacity;
  ASSERT_TRUE(g->Showing());
  auto* bitmapLayer = F->ImgView->Layers()->Add<TBitmapLayer>();
  FillPattern(bitmapLayer->Bitmap(), 8, 6);
  auto* plainLayer = F->ImgView->Layers()->Add<TPositionedLayer>();
  struct Case {
    const char* What;
    TPositionedLayer* Selected;
  };
  for (const Case& c : {Case{"bitmap layer", bitmapLayer}, Case{"positioned layer", plainLayer},
                        Case{"no layer", nullptr}}) {
    SCOPED_TRACE(c.What);
    F->SelectLayer(c.Selected);
    g->SetPosition(255);
    bitmapLayer->Bitmap()->SetMasterAlpha(255);
    F->ModifiedFlag = 100;
    // A press on the track left of the handle steps the gauge down.
    const TPoint h = HandleOf(g);
    Click(g, 4, h.Y);
    EXPECT_EQ(g->Position(), 254);
    EXPECT_EQ(F->ModifiedFlag, 777);
    // Dragging the handle to the left lowers it further.
    F->ModifiedFlag = 100;
    const TPoint p = HandleOf(g);
    Press(g, p.X, p.Y);
    MoveTo(g, p.X - 70, p.Y);
    Release(g, p.X - 70, p.Y);
    const int32_t dragged = g->Position();
    EXPECT_LT(dragged, 200);
    EXPECT_EQ(F->ModifiedFlag, 777);
    EXPECT_EQ(bitmapLayer->Bitmap()->MasterAlpha(), c.Selected == bitmapLayer ? uint32_t(dragged) : 255u);
  }
}

// Color Balance and Brightness / Contrast put the gauge at 255 while their
// dialog shows and back afterwards; the gauge's handler runs with no layer
// selected, so the layer selected before keeps its master alpha.
TEST_F(Dialogs, AdjustmentsPutTheOpacityGaugeAt255AndBackAndLeaveLayersAlone) {
  auto* layer = F->ImgView->Layers()->Add<TBitmapLayer>();
  FillPattern(layer->Bitmap(), 8, 6);
  struct Case {
    const char* What;
    TMenuItem* Item;
    int32_t Opacity;
  };
  for (const Case& c : {Case{"balance, lowered", F->N39, 100}, Case{"brightness, lowered", F->N38, 40},
                        Case{"balance, at 255", F->N39, 255}}) {
    SCOPED_TRACE(c.What);
    F->SelectLayer(layer);
    F->LayerOpacity->SetPosition(c.Opacity);
    layer->Bitmap()->SetMasterAlpha(30);
    int32_t during = -1;
    QueueAnswer([&](TModalRequest&) {
      during = F->LayerOpacity->Position();
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(c.Item));
    EXPECT_EQ(during, 255);
    EXPECT_EQ(F->LayerOpacity->Position(), c.Opacity);
    EXPECT_EQ(F->ModifiedFlag, 777);
    EXPECT_EQ(layer->Bitmap()->MasterAlpha(), 30u);
  }
}

}  // namespace effect_dialogs_test
