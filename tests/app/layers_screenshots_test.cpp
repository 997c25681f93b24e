// Pictures to look at, written into the build folder as app-layers-*.png:
// Add Text with a three-line centred text, the document with that text as
// a layer over the photograph on a transparent and on a coloured
// background, and Select Texture over the program's Textures folder.
#include <filesystem>

#include "app/TextUnit.h"
#include "app/Textures.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/PhotoScreenshots.h"

using namespace apptest;
using namespace vtest;

namespace layers_screenshots_test {

class LayersScreenshots : public PhotoScreenshots {
 protected:
  void CentredText() {
    Texter->Rtf->SetText("Velmora\r\nframes your\r\nphotographs");
    Texter->Rtf->SetSelStart(0);
    Texter->Rtf->SetSelLength(int32_t(Texter->Rtf->Text().size()));
    Texter->ToolButton13->Click();
    Texter->Rtf->SetSelLength(0);
    Texter->Rtf->Font()->SetColor(TColor(0x0040C0));  // BGR: a warm red
  }
};

TEST_F(LayersScreenshots, AddTextOverThePhotograph) {
  for (bool transparent : {true, false}) {
    QueueAnswer([&, transparent](TModalRequest&) {
      CentredText();
      Texter->Alpha->SetChecked(transparent);
      Texter->Rtf->SetColor(TColor(0xE0F0FF));
      Click(Texter->Button3, 5, 5);
      if (transparent) Shot(Texter, "app-layers-addtext.png");
      Click(Texter->Button1, 5, 5);
      return 0;
    });
    F->N33Click(F);
    ASSERT_EQ(F->ImgView->Layers()->Count(), 1);
    Shot(F, transparent ? "app-layers-text-transparent.png" : "app-layers-text-coloured.png");
    F->SelectLayer(dynamic_cast<TPositionedLayer*>(F->ImgView->Layers()->Items(0)));
    F->mnDeleteClick(F);
  }
}

TEST_F(LayersScreenshots, SelectTextureOverTheProgramsTextures) {
  const std::filesystem::path textures = std::filesystem::path(VELMORA_BUILD_DIR) / "app" / "Textures";
  if (!std::filesystem::is_directory(textures)) GTEST_SKIP() << "no program material in " << textures;
  Textur->View->SetDirectory(textures.string());
  Textur->Edit1->SetText(Textur->View->Directory());
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the folder is listed once the form shows
    EXPECT_GT(Textur->View->Count(), 1);
    if (Textur->View->Count() > 1) Textur->View->SetSelected(1);
    Shot(Textur, "app-layers-select-texture.png");
    return int32_t(mrCancel);
  });
  Textur->ShowModal();
}

}  // namespace layers_screenshots_test
