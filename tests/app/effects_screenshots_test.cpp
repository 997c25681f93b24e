// Pictures to look at: each adjustment and effect dialog previewing a real
// photograph beside the main window showing it, the Effect Browser's nine
// tiles, and a contact sheet of every effect and adjustment on that photo.
// They are written into the build folder as app-effects-*.png.
#include "app/BridContr.h"
#include "app/Brosa.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/GamUnit.h"
#include "app/Marbla.h"
#include "app/PostUnit.h"
#include "app/SetaTrans.h"
#include "app/SprayUnit.h"
#include "app/WaveUnit.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/PhotoScreenshots.h"
#include "tests/app/EffectsTestUtil.h"
#include "tests/support/Corpus.h"

using namespace apptest;
using namespace effectstest;
using namespace vtest;

namespace effects_screenshots_test {

class EffectsScreenshots : public PhotoScreenshots {
 protected:
  // The main window and the dialog over it, side by side, judged against
  // its golden.
  void Shot(TCustomForm* Dialog, const std::string& Name) {
    Pump();
    EXPECT_EQ(WriteAndJudge(Name, Beside(PathlessPicture(F), PathlessPicture(Dialog))), "");
  }
};

TEST_F(EffectsScreenshots, EachDialogPreviewsThePhoto) {
  // Spray draws from the random sequence: the same start whatever ran
  // before keeps the picture the golden's.
  RandSeed = 1;
  struct Case {
    TMenuItem* Item;
    TCustomForm* Dialog;
    std::function<void()> Preview;
    const char* File;
  };
  auto release = [this](TGaugeBar* g, int32_t position) {
    g->SetPosition(position);
    const TRect r = g->GetHandleRect();
    Click(g, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  auto preview = [this](TEffectDialog* d) { Click(d->Button3, 5, 5); };
  const Case cases[] = {
      {F->N39, Gamma, [&] { release(Gamma->GaugeBar1, 35); release(Gamma->GaugeBar3, -30); }, "app-effects-color-balance.png"},
      {F->N38, Brid, [&] { release(Brid->GaugeBar1, 40); release(Brid->GaugeBar2, 120); }, "app-effects-brightness-contrast.png"},
      {F->N78, Effect, [&] { Effect->Value->SetPosition(5); preview(Effect); }, "app-effects-sharpness.png"},
      {F->N76, DeFoc, [&] { DeFoc->Value->SetPosition(3); preview(DeFoc); }, "app-effects-softness.png"},
      {F->N9, SprayWin, [&] { SprayWin->Value->SetPosition(6); preview(SprayWin); }, "app-effects-spray.png"},
      {F->N63, Waves, [&] { Waves->Value->SetPosition(12); Waves->Interf->SetPosition(6); Waves->Nu->SetItemIndex(2); preview(Waves); }, "app-effects-wave.png"},
  };
  for (const Case& c : cases) {
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, c.Dialog);
      c.Preview();
      Shot(c.Dialog, c.File);
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(c.Item)) << c.File;
  }
  // The two dialogs no command opens, shown through their handlers.
  QueueAnswer([&](TModalRequest&) {
    Posta->Value->SetPosition(48);
    preview(Posta);
    Shot(Posta, "app-effects-posterize.png");
    return int32_t(mrCancel);
  });
  F->N51Click(F);
  QueueAnswer([&](TModalRequest&) {
    preview(Marb);
    Shot(Marb, "app-effects-raindrops.png");
    return int32_t(mrCancel);
  });
  F->N113Click(F);
  // Transparent Color beside the main window.
  F->N23Click(F);
  Shot(STC, "app-effects-transparent-color.png");
  STC->Button2->Click();
}

TEST_F(EffectsScreenshots, TheEffectBrowsersNineTiles) {
  RandSeed = 1;  // some previews draw noise
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the first paint lists the folder
    EXPECT_EQ(Browser->FView->Count(), 9);
    Browser->FView->SetSelected(8);
    Pump();
    EXPECT_EQ(WriteAndJudge("app-effects-browser.png", PathlessPicture(Browser)), "");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
}

// Every effect and adjustment on the photo, in rows of six: Sharpen,
// Soften, Spray 5, Mosaic, Wave (10, 5, Medium), Sepia; Invert, Grayscale,
// Colorize (blue), Color Noise, Mono Noise, Emboss; Ripple 1/24, raindrops,
// posterize 40, button, fractal, oval; the browser's Blur, Contrast 90,
// Mosaic 5 and Wave 27; Color Balance fast (30, 0, -30) and quality
// (30, 0, -30), Brightness 60, Contrast -80; the photo itself last.
TEST_F(EffectsScreenshots, ContactSheetOfEveryEffectAndAdjustment) {
  RandSeed = 1;  // the spray and noise cells, as in the test above
  // The photo at a third of its size keeps the sheet small.
  TBitmap32 photo;
  {
    TBitmap32* bg = F->ImgView->Bitmap();
    photo.SetSize(bg->Width() / 3, bg->Height() / 3);
    bg->StretchDrawRectTo(&photo, TRect(0, 0, photo.Width(), photo.Height()), TRect(0, 0, bg->Width(), bg->Height()));
  }
  SprayWin->Value->SetPosition(5);
  Waves->Value->SetPosition(10);
  Waves->Interf->SetPosition(5);
  Waves->Nu->SetItemIndex(1);
  Posta->Value->SetPosition(40);
  TMainForm* f = F;
  auto cmd = [f](void (TMainForm::*fn)(TObject*)) -> std::function<void()> { return [f, fn] { (f->*fn)(f); }; };
  auto dispatch = [f](const char* name) -> std::function<void()> { return [f, name] { f->EffectDispatcher(name); }; };
  auto browser = [f](int32_t item) -> std::function<void()> {
    return [f, item] { TBrowser::ApplyEffect(f->ImgView->Bitmap(), item, false); };
  };
  const std::vector<std::function<void()>> steps = {
      cmd(&TMainForm::N74Click), cmd(&TMainForm::N75Click), dispatch("spray"), cmd(&TMainForm::N85Click),
      dispatch("wave"), cmd(&TMainForm::N111Click),
      cmd(&TMainForm::N84Click), cmd(&TMainForm::N77Click),
      [f] {
        f->AllColor->Color = TColor(0xFF8040);
        f->ApplyColorEffect("mod");
      },
      cmd(&TMainForm::N81Click), cmd(&TMainForm::N82Click), cmd(&TMainForm::N87Click),
      cmd(&TMainForm::N93Click), dispatch("textur"), dispatch("post"), dispatch("button"), dispatch("fractal"),
      dispatch("oval"),
      browser(0), browser(2), browser(6), browser(8),
      [f] { TMainForm::BalanceColorsFast(f->ImgView->Bitmap(), 30, 0, -30); },
      [f] { TMainForm::BalanceColorsQuality(f->ImgView->Bitmap(), 30, 0, -30); },
      [f] { TMainForm::AdjustBrightness(f->ImgView->Bitmap(), 60); },
      [f] { TMainForm::AdjustContrast(f->ImgView->Bitmap(), -80); },
      [] {},
  };
  const int32_t cols = 6, w = photo.Width(), h = photo.Height(), gap = 4;
  const int32_t rows = int32_t(steps.size() + cols - 1) / cols;
  RgbaImage sheet(cols * (w + gap) + gap, rows * (h + gap) + gap);
  for (size_t i = 0; i < sheet.Pixels.size(); ++i) sheet.Pixels[i] = i % 4 == 3 ? 255 : 0x30;
  for (size_t i = 0; i < steps.size(); ++i) {
    F->ImgView->Bitmap()->Assign(&photo);
    steps[i]();
    const RgbaImage cell = ToRgba(F->ImgView->Bitmap());
    ASSERT_EQ(cell.Width, w) << i;
    const int32_t x0 = gap + int32_t(i % cols) * (w + gap), y0 = gap + int32_t(i / cols) * (h + gap);
    for (int32_t y = 0; y < h; ++y) std::memcpy(sheet.Pixel(x0, y0 + y), cell.Pixel(0, y), size_t(w) * 4);
  }
  EXPECT_EQ(WriteAndJudge("app-effects-contact-sheet.png", sheet, 8, 16), "");
}

}  // namespace effects_screenshots_test
