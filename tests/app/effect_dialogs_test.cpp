// The adjustment and effect dialogs driven as a user drives them: opened by
// their commands through the modal gate, the sliders released with the
// mouse, Preview, OK and Cancel pressed.
#include <vector>

#include "app/BridContr.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/GamUnit.h"
#include "app/Marbla.h"
#include "app/PostUnit.h"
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

// Cancel gives the picture back and leaves the undo and redo steps the user
// had before the dialog opened: Undo still takes back the last real change,
// Redo still redoes what was undone.
TEST_F(Dialogs, AdjustmentCancelGivesThePictureAndTheStepsBeforeTheDialogBack) {
  struct Case {
    const char* Name;
    TMenuItem* Item;
    TAdjustDialog* Dialog;
    std::vector<TGaugeBar*> Bars;
  };
  const Case cases[] = {{"Color Balance", F->N39, Gamma, {Gamma->GaugeBar1, Gamma->GaugeBar3}},
                        {"Brightness / Contrast", F->N38, Brid, {Brid->GaugeBar1, Brid->GaugeBar2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A real change, undone and done again through the menu, leaves an
    // undo step; a second one undone leaves a redo step.
    Background()->Assign(&Original);
    F->ImgView->Changed();
    F->RecordEffectUndo();
    Background()->ClearWith(0xFF102030);
    F->RecordEffectUndo();
    Background()->ClearWith(0xFF405060);
    ASSERT_TRUE(ChooseMenu(F->N17));
    TBitmap32 undone, undoPicture;
    undone.Assign(Background());  // 0xFF102030 everywhere
    undoPicture.Assign(F->Undo.Picture.get());
    ASSERT_EQ(F->Undo.Kind, "none");
    ASSERT_EQ(F->Redo.Kind, "effect");
    F->Undo.Kind = "effect";  // the first change stays undoable as well
    F->LayerOpacity->SetPosition(100);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, c.Dialog);
      EXPECT_EQ(F->LayerOpacity->Position(), 255);
      for (TGaugeBar* g : c.Bars) EXPECT_EQ(g->Position(), 0);  // 0 on every activation
      Slide(c.Bars[0], 40);
      Slide(c.Bars[1], -35);
      EXPECT_FALSE(SameBits(Background(), &undone));
      return int32_t(mrCancel);
    });
    c.Bars[0]->SetPosition(7);
    ASSERT_TRUE(ChooseMenu(c.Item));
    ExpectBackground(&undone, "cancel");
    EXPECT_EQ(F->LayerOpacity->Position(), 100);
    EXPECT_EQ(F->Undo.Kind, "effect");
    EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &undoPicture));
    EXPECT_EQ(F->Redo.Kind, "effect");
    F->N16Click(F);
    EXPECT_TRUE(F->N17->Enabled());
    EXPECT_TRUE(F->N18->Enabled());
    // Redo still brings the undone change back.
    ASSERT_TRUE(ChooseMenu(F->N18));
    EXPECT_EQ(*Background()->PixelPtr(0, 0), 0xFF405060u);
  }
}

// After Undo, a new adjustment drops the redo step: Redo would put the
// older picture back over the new one.
TEST_F(Dialogs, ANewStepDropsTheRedoStep) {
  F->RecordEffectUndo();
  Background()->ClearWith(0xFF405060);
  ASSERT_TRUE(ChooseMenu(F->N17));
  ASSERT_EQ(F->Redo.Kind, "effect");
  ASSERT_TRUE(F->N18->Enabled());
  TBitmap32 balanced;
  Expected(&balanced, [](TBitmap32* b) { TMainForm::BalanceColorsFast(b, 25, 0, 0); });
  QueueAnswer([&](TModalRequest&) {
    Slide(Gamma->GaugeBar1, 25);
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N39));
  ExpectBackground(&balanced, "after OK");
  EXPECT_EQ(F->Redo.Kind, "none");
  EXPECT_FALSE(F->N18->Enabled());
  Key('Y', {VK_CONTROL});
  ExpectBackground(&balanced, "Ctrl+Y after the new step");
  // Every recorder drops it, not only the effect step's.
  const std::vector<std::pair<const char*, std::function<void()>>> recorders = {
      {"effect", [&] { F->RecordEffectUndo(); }},
      {"size", [&] { F->RecordSizeUndo(); }},
      {"holst", [&] { F->RecordCanvasUndo(""); }},
      {"crop", [&] { F->RecordCropUndo(); }}};
  for (const auto& [name, record] : recorders) {
    SCOPED_TRACE(name);
    F->Redo.Kind = "effect";
    F->N18->SetEnabled(true);
    record();
    EXPECT_EQ(F->Undo.Kind, name);
    EXPECT_EQ(F->Redo.Kind, "none");
    EXPECT_FALSE(F->N18->Enabled());
  }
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

// OK after a Preview leaves exactly what OK alone leaves, whether the
// preview showed OK's settings or others: the picture, the undo step, the
// unframed picture, the effect source, the alpha kept for a layer and the
// modified flag. On the background and on a half-transparent layer.
TEST_F(Dialogs, OkAfterAPreviewLeavesWhatOkAloneLeaves) {
  struct Case {
    const char* Name;
    TEffectDialog* Dialog;
    std::function<void()> Command;
    std::function<void(bool)> Set;  // OK's settings, or others
  };
  const Case cases[] = {
      {"sharpness", Effect, [this] { ChooseMenu(F->N78); },
       [](bool other) { Effect->Value->SetPosition(other ? 2 : 4); }},
      {"softness", DeFoc, [this] { ChooseMenu(F->N76); },
       [](bool other) {
         DeFoc->Value->SetPosition(3);
         DeFoc->Ras->SetChecked(other);
       }},
      {"posterize", Posta, [this] { F->N51Click(nullptr); }, [](bool other) { Posta->Value->SetPosition(other ? 9 : 40); }},
      {"wave", Waves, [this] { ChooseMenu(F->N63); },
       [](bool other) {
         Waves->Value->SetPosition(5);
         Waves->Interf->SetPosition(other ? 2 : 3);
       }},
      {"raindrops", Marb, [this] { F->N113Click(nullptr); },
       [](bool other) {
         Marb->Scal->SetPosition(4);
         Marb->Freq->SetPosition(other ? 20 : 31);
       }},
  };
  struct State {
    TBitmap32 Picture, Undo, Unframed, Alpha;
    std::string Kind;
    int32_t Target = 0, Modified = 0;
  };
  for (bool onLayer : {false, true}) {
    for (const Case& c : cases) {
      // 0: OK alone; 1: Preview with OK's settings, OK; 2: Preview with
      // other settings, then OK's; 3: Preview with OK's, a second with
      // others, back to OK's; 4: Preview with others, Cancel (the picture
      // back), Preview with OK's.
      State states[5];
      for (int32_t way = 0; way < 5; ++way) {
        SCOPED_TRACE(std::string(c.Name) + (onLayer ? " on a layer, way " : ", way ") + std::to_string(way));
        Background()->Assign(&Original);
        F->SelectLayer(nullptr);
        F->ImgView->Layers()->Clear();
        TBitmap32* target = Background();
        if (onLayer) {
          auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
          FillPattern(l->Bitmap(), 40, 30, 128, 5);
          l->Bitmap()->SetPixel(3, 4, 0x20FFFFFF);
          l->SetLocation(TFloatRectRec{0, 0, 40, 30});
          F->SelectLayer(l);
          target = l->Bitmap();
        }
        F->ImgView->Changed();
        F->Undo.Kind = "none";
        F->ModifiedFlag = 100;
        F->LayerAlphaPicture->Delete();
        QueueAnswer([&](TModalRequest& r) {
          EXPECT_EQ(r.Form, c.Dialog);
          c.Set(way == 2 || way == 4);
          if (way > 0) Click(c.Dialog->Button3, 5, 5);
          if (way == 3) {
            c.Set(true);
            Click(c.Dialog->Button3, 5, 5);
          }
          c.Set(false);
          if (way == 4) {
            Click(c.Dialog->Button2, 5, 5);
            Click(c.Dialog->Button3, 5, 5);
          }
          return int32_t(mrOk);
        });
        c.Command();
        State& s = states[way];
        s.Picture.Assign(target);
        s.Undo.Assign(F->Undo.Picture.get());
        s.Unframed.Assign(F->UnframedPicture.get());
        s.Alpha.Assign(F->LayerAlphaPicture.get());
        s.Kind = F->Undo.Kind;
        s.Target = F->Undo.Target;
        s.Modified = F->ModifiedFlag;
        EXPECT_TRUE(F->EffectSourcePicture->Empty());
        EXPECT_EQ(s.Kind, "effect");
        EXPECT_EQ(s.Modified, 777);
        EXPECT_FALSE(SameBits(&s.Picture, &s.Undo));  // the effect changed something
        if (way == 0) continue;
        State& alone = states[0];
        EXPECT_TRUE(SameBits(&s.Picture, &alone.Picture)) << FirstDifference(&s.Picture, &alone.Picture);
        EXPECT_TRUE(SameBits(&s.Undo, &alone.Undo)) << FirstDifference(&s.Undo, &alone.Undo);
        EXPECT_TRUE(SameBits(&s.Unframed, &alone.Unframed));
        EXPECT_TRUE(SameBits(&s.Alpha, &alone.Alpha));
        EXPECT_EQ(s.Target, alone.Target);
      }
    }
  }
  F->SelectLayer(nullptr);
  F->ImgView->Layers()->Clear();
}

}  // namespace effect_dialogs_test
