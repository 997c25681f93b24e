// Pictures to look at: the Simple Borders dialog with its defaults, with the
// pattern list in use, Select Texture and the texture chosen, the Relief
// Borders dialog previewing, each beside the main window, and a contact
// sheet of the borders (every fill, relief inside and outside, with and
// without the relief check box) on a landscape and a portrait photograph,
// with the program's own patterns and textures. Written into the build
// folder as app-borders-*.png.
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/Textures.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/PhotoScreenshots.h"
#include "tests/app/EffectsTestUtil.h"
#include "tests/support/Corpus.h"

using namespace apptest;
using namespace effectstest;
using namespace vtest;

namespace borders_screenshots_test {

class BordersScreenshots : public apptest::MaterialScreenshots {
 protected:
  void SetUp() override {
    apptest::MaterialScreenshots::SetUp();
    OpenWithMaterial({"Patterns", "Textures"}, "Patterns/pat1.bmp");
  }
  std::string FirstTexture() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(Dir / "Textures")) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
  }
};

TEST_F(BordersScreenshots, TheDialogsWithDefaultsPatternsAndATexture) {
  EXPECT_EQ(Sbor->ListView1->Items()->Count(), 38);
  QueueAnswer([&](TModalRequest&) {
    Shot(Sbor, "app-borders-simple-defaults.png");
    Click(Sbor->CheckBox1, 4, 4);
    Sbor->ListView1->SetSelected(Sbor->ListView1->Items()->Item(11));
    Sbor->Relief->SetChecked(true);
    Sbor->Button3->Click();
    Shot(Sbor, "app-borders-simple-patterns.png");
    Sbor->Relief->SetChecked(false);
    Click(Sbor->Texturka, 4, 4);
    QueueAnswer([&](TModalRequest&) {
      Pump();
      Textur->View->SetSelected(0);
      Shot(Textur, "app-borders-select-texture.png");
      return int32_t(mrOk);
    });
    Sbor->Button4->Click();
    EXPECT_EQ(Sbor->Edit3->Text(), FirstTexture());
    Sbor->Button3->Click();
    Shot(Sbor, "app-borders-simple-texture.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  QueueAnswer([&](TModalRequest&) {
    Click(Raiser->OutBor, 4, 4);
    Raiser->Gran->SetPosition(50);
    Raiser->Button3->Click();
    Shot(Raiser, "app-borders-relief-outside.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N98));
}

TEST_F(BordersScreenshots, ContactSheetOfTheBorders) {
  TBitmap32 landscape, portrait;
  landscape.Assign(F->ImgView->Bitmap());
  // The portrait: the landscape's middle, twice as high as wide.
  const int h = landscape.Height(), w = h / 2;
  portrait.SetSize(w, h);
  landscape.DrawToAt(&portrait, -(landscape.Width() - w) / 2, 0);
  std::vector<RgbaImage> sheet;
  for (TBitmap32* photo : {&landscape, &portrait}) {
    F->UnframedPicture->Assign(photo);
    Sbor->Wd->SetPosition(std::max(1, photo->Width() / 12));
    Sbor->Cont->SetMax(Sbor->Wd->Position() - 1);
    Sbor->Cont->SetPosition(std::max(1, Sbor->Wd->Position() / 14));
    struct Fill {
      TRadioButton* Radio;
      TColor K2;
      int Pattern;
      bool Relief;
    };
    for (const Fill& f : {Fill{Sbor->Gradient, TColor(16744448), 0, false}, Fill{Sbor->Gradient, clNavy, 0, false},
                          Fill{Sbor->CheckBox1, clNone, 11, false}, Fill{Sbor->CheckBox1, clNone, 30, true},
                          Fill{Sbor->Texturka, clNone, 0, false}}) {
      f.Radio->SetChecked(true);
      Sbor->k1->SetColor(TColor(16744448));
      if (f.K2 != clNone) Sbor->k2->SetColor(f.K2);
      Sbor->ListView1->SetSelected(Sbor->ListView1->Items()->Item(f.Pattern));
      Sbor->Edit3->SetText(FirstTexture());
      Sbor->Relief->SetChecked(f.Relief);
      std::unique_ptr<TBitmap32> b = F->MakeSimpleBorder(photo);
      sheet.push_back(ToRgba(b.get()));
    }
    for (bool outside : {false, true}) {
      Raiser->UpDown1->SetPosition(3);
      (outside ? Raiser->OutBor : Raiser->CheckBox1)->SetChecked(true);
      Raiser->Gran->SetPosition(50);
      std::unique_ptr<TBitmap32> b = Raiser->MakeRelief(photo);
      sheet.push_back(ToRgba(b.get()));
    }
  }
  ASSERT_EQ(sheet.size(), 14u);
  EXPECT_EQ(WriteAndJudge("app-borders-sheet.png", ContactSheet(sheet, 200, 7), 8, 16), "");
}

}  // namespace borders_screenshots_test
