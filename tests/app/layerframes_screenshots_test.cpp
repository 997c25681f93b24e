// Pictures to look at: Simple Frames, Masks and Vector Frames previewing
// beside the main window, the Frame Browser with its titles, and a contact
// sheet of every shipped simple frame, every mask (and every fill on one
// mask) and every vector frame on a landscape and a portrait photograph.
// Written into the build folder as app-layerframes-*.png.
#include "app/MainUnit.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/PhotoScreenshots.h"
#include "tests/app/LayerFramesTestUtil.h"
#include "tests/support/Corpus.h"

using namespace layerframestest;
using namespace vtest;

namespace layerframes_screenshots_test {

// Runs the real dialogs over an open photograph. SetUp names the folders of frame material the
// form needs, a test drives the dialogs or calls their builders directly, and Flattened turns the
// photo and the layers they leave into one picture for the contact sheet.
class LayerFramesScreenshots : public apptest::MaterialScreenshots {
 protected:
  void SetUp() override {
    apptest::MaterialScreenshots::SetUp();
    OpenWithMaterial({"Patterns", "Textures", "Lite", "Masks", "Vector", "MASTER"}, "Masks");
  }
  // Directory iteration has no set order, so the sort keeps the tiles, and the texture taken with
  // front(), the same from run to run. Subfolders are walked too.
  std::vector<std::string> Files(const std::string& Sub) const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(Dir / Sub))
      if (e.is_regular_file()) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The document as Save writes it.
  RgbaImage Flattened() {
    F->FlattenPicture();
    return ToRgba(F->FlattenedPicture.get());
  }
};

TEST_F(LayerFramesScreenshots, TheDialogsPreviewingAndTheFrameBrowser) {
  // The answer is queued before the menu command because the dialog is modal: the lambda runs
  // while it is open, and its result closes it.
  QueueAnswer([&](TModalRequest&) {
    Pump();
    Lites->FView->SetSelected(7);
    Lites->Button3->Click();
    Shot(Lites, "app-layerframes-simple-frames.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N112));
  QueueAnswer([&](TModalRequest&) {
    Pump();
    Maski->View->SetSelected(9);
    Maski->Button3->Click();
    Shot(Maski, "app-layerframes-masks-shape.png");
    Maski->PageControl1->SetActivePageIndex(1);
    Maski->CheckBox1->SetChecked(true);
    Maski->UpdateObj();
    Maski->ListView1->SetSelected(Maski->ListView1->Items()->Item(11));
    Maski->Button3->Click();
    Shot(Maski, "app-layerframes-masks-pattern.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N128));
  QueueAnswer([&](TModalRequest&) {
    Pump();
    Vectora->S5->Click();
    Pump();
    Vectora->FView->SetSelected(0);
    Vectora->Dal->SetPosition(5);
    Vectora->Button3->Click();
    Shot(Vectora, "app-layerframes-vector-frames.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N109));
  QueueAnswer([&](TModalRequest&) {
    Pump();
    EXPECT_EQ(MasterFrame->FView->Count(), 6);
    Shot(MasterFrame, "app-layerframes-frame-browser.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N22));
}

TEST_F(LayerFramesScreenshots, ContactSheetOfEveryFrameMaskAndFill) {
  TBitmap32 landscape, portrait;
  landscape.Assign(F->ImgView->Bitmap());
  // Two thirds of the height, rounded down: a photo 600 high gives a portrait 400 wide.
  const int h = landscape.Height(), w = h * 2 / 3;
  portrait.SetSize(w, h);
  // Cuts the middle out of the landscape. At 900 x 600 the offset is -(900 - 400) / 2 = -250, so
  // columns 250 to 649 fill the portrait.
  landscape.DrawToAt(&portrait, -(landscape.Width() - w) / 2, 0);
  std::vector<RgbaImage> sheet;
  // Shown once so that every browser has listed its folder.
  for (TMenuItem* item : {F->N112, F->N128}) {
    QueueAnswer([&](TModalRequest&) {
      Pump();
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(item));
  }
  const std::vector<std::string> lite = Files("Lite"), masks = Files("Masks"), vector = Files("Vector");
  ASSERT_GE(lite.size(), 1u);
  for (TBitmap32* photo : {&landscape, &portrait}) {
    // Starts each tile from the bare photo. The selection goes before the layers, so the form
    // holds no pointer to a deleted one, and UnframedPicture changes with the shown bitmap because
    // frames are built from it.
    auto set = [&] {
      F->SelectLayer(nullptr);
      F->ImgView->Layers()->Clear();
      F->ImgView->Bitmap()->Assign(photo);
      F->UnframedPicture->Assign(photo);
    };
    for (size_t i = 0; i < lite.size(); ++i) {
      set();
      // The count comes from the folder and the index goes to the browser, so both must list the
      // same number of files. Their orders may differ, as each index is visited once.
      Lites->FView->SetSelected(int32_t(i));
      Lites->Dal->SetPosition(3);
      Lites->LiteFrame();
      sheet.push_back(Flattened());
    }
    // A gradient from white to white is plain white, which leaves the mask's shape as the one
    // thing that varies.
    Maski->Gradient->SetChecked(true);
    Maski->k1->SetColor(clWhite);
    Maski->k2->SetColor(clWhite);
    for (size_t i = 0; i < masks.size(); ++i) {
      set();
      Maski->View->SetSelected(int32_t(i));
      Maski->Framo();
      sheet.push_back(Flattened());
    }
    // Every fill on one mask.
    Maski->View->SetSelected(int32_t(masks.size() / 2));
    struct Fill {
      TRadioButton* Radio;
      TColor K1, K2;
      int Pattern;
    };
    const std::string texture = Files("Textures").front();
    // TColor keeps red in the low byte, so 0x2040A0 is red A0, green 40, blue 20. Equal ends make
    // one colour, differing ends a visible gradient.
    for (const Fill& f : {Fill{Maski->Gradient, TColor(0x2040A0), TColor(0x2040A0), 0},
                          Fill{Maski->Gradient, TColor(0xF0E0D0), TColor(0x402010), 0},
                          Fill{Maski->Texturka, clWhite, clWhite, 0}, Fill{Maski->CheckBox1, clWhite, clWhite, 11}}) {
      set();
      // Every setting is written for each fill, so none carries over from the fill before.
      f.Radio->SetChecked(true);
      Maski->k1->SetColor(f.K1);
      Maski->k2->SetColor(f.K2);
      Maski->Edit3->SetText(texture);
      Maski->ListView1->SetSelected(Maski->ListView1->Items()->Item(f.Pattern));
      Maski->Framo();
      sheet.push_back(Flattened());
    }
    for (const std::string& file : vector) {
      set();
      // The frame is rendered at the size of its base, so drawing it at the origin covers the
      // picture exactly. It has to be blended: its centre has alpha 0, and an opaque copy would
      // hide the photo.
      auto base = layerframe::FrameBase(0);
      auto frame = TVectora::RenderFrame(file, base->Width(), base->Height());
      TBitmap32 out;
      out.Assign(base.get());
      frame->SetDrawMode(dmBlend);
      frame->DrawTo(&out);
      sheet.push_back(ToRgba(&out));
    }
  }
  // The tiles run landscape first, then portrait, each with simple frames, masks, the four fills
  // and vector frames.
  EXPECT_EQ(WriteAndJudge("app-layerframes-sheet.png", ContactSheet(sheet, 160, 12), 8, 16), "");
}

}  // namespace layerframes_screenshots_test
