// Pictures to look at, written into the build folder: the New Project
// dialog with each background and the document each builds
// (app-newproject-*.png), and Print Layout with a real photograph fitted
// and filling the page in portrait and landscape (app-printlayout-*.png),
// with the page the virtual printer wrote, rendered by pdftoppm.
#include "app/NewImageUnit.h"
#include "app/PrintGfx32.h"
#include "platform/vcl/Printers.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/PhotoScreenshots.h"

using namespace apptest;
using namespace vtest;

namespace clipboard_screenshots_test {

// Fixture that works on the virtual printer at resolution 60, the same figure pdftoppm gets below,
// so the rendered page comes out at the printer's own scale.
class EditScreenshots : public PhotoScreenshots {
 protected:
  // The printer devices are reset and set up before the base fixture starts, and TearDown resets
  // them after it has ended, so the order mirrors itself.
  void SetUp() override {
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(60);
    PhotoScreenshots::SetUp();
  }
  void TearDown() override {
    PhotoScreenshots::TearDown();
    ResetPrinterDevices();
  }
  // A void helper because the ASSERT needs one: it could not stand in the dialog answers, which
  // return a value. When it fails only Shot returns, and the calling test goes on.
  void Shot(TCustomForm* Form, const std::string& Name) {
    Pump();
    const RgbaImage pic = PathlessPicture(Form);
    ASSERT_GT(pic.Width, 0);
    EXPECT_EQ(WriteAndJudge(Name, pic), "");
  }
};

TEST_F(EditScreenshots, NewProjectWithEachBackground) {
  const std::string tile = PathOf("tile.bmp");
  // Squares of 4 pixels: (4, 0) gives 1 + 0, odd, the dark colour. Light squares vary in their low
  // four bits, so (1, 3) turns 8C into 8F.
  WriteBmp24(tile, 24, 16, [](int x, int y) {
    return ((x / 4 + y / 4) % 2) ? 0x8B5A2Bu : uint32_t(0xD2B48C) ^ uint32_t((x * y) & 0x0F);
  });
  struct Row {
    const char* Name;
    std::function<void()> Set;
  };
  const std::vector<Row> rows = {
      {"solid", [] { NewImageForm->Panel1->SetColor(TColor(0x70A0E0)); }},
      {"gradient",
       [this] {
         Click(NewImageForm->Grad, 4, 4);
         NewImageForm->Panel2->SetColor(TColor(0x400000));
         NewImageForm->Panel3->SetColor(TColor(0x40E0FF));
       }},
      {"gradient-down",
       [this] {
         Click(NewImageForm->Grad, 4, 4);
         NewImageForm->ComboBox2->SetItemIndex(1);
         NewImageForm->Panel2->SetColor(TColor(0xF0F0F0));
         NewImageForm->Panel3->SetColor(TColor(0x204080));
       }},
      {"texture",
       [&, this] {
         Click(NewImageForm->Tile, 4, 4);
         NewImageForm->OpenPictureDialog->FileName = tile;
         NewImageForm->Edit1->SetText("tile.bmp");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // 100 stands for an unchanged document and 777 for a changed one, so no round inherits the
    // state the one before left.
    F->ModifiedFlag = 100;
    // Queued before the menu command, which runs the dialog and calls this answer while the form
    // is up.
    QueueAnswer([&](TModalRequest&) {
      NewImageForm->OneTone->SetChecked(true);
      // The height is not set here: it follows from ratio and width. The factor is 0.56, not 9/16,
      // which would give 270.
      NewImageForm->ComboBox1->SetItemIndex(NewImageForm->ComboBox1->Items()->IndexOf("16:9"));
      NewImageForm->ImageWidth->SetText("480");
      r.Set();
      Shot(NewImageForm, std::string("app-newproject-") + r.Name + ".png");
      return int32_t(mrOk);
    });
    ASSERT_TRUE(ChooseMenu(F->mnFileNew));
    EXPECT_EQ(F->ImgView->Bitmap()->Width(), 480);
    EXPECT_EQ(F->ImgView->Bitmap()->Height(), 269);  // round(480 * 0.56)
    Shot(F, std::string("app-newproject-") + r.Name + "-document.png");
  }
}

TEST_F(EditScreenshots, PrintLayoutFittedAndFilledInBothOrientations) {
  for (bool landscape : {false, true})
    for (bool fill : {false, true}) {
      const std::string name =
          std::string("app-printlayout-") + (landscape ? "landscape" : "portrait") + (fill ? "-fill" : "-fit");
      QueueAnswer([&](TModalRequest&) {
        // Portrait needs no click, as both its rounds come before the first landscape one. The
        // printing run below follows landscape, so it clicks Book.
        if (landscape) Click(QVTPrint->Album, 4, 4);
        Click(fill ? QVTPrint->Fill : QVTPrint->Fit, 4, 4);
        Shot(QVTPrint, name + ".png");
        return int32_t(mrCancel);
      });
      ASSERT_TRUE(ChooseMenu(F->mnPrintLayout));
    }
  // The page printed fitted in portrait, as the virtual printer wrote it.
  if (!HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  const std::string pdf = PathOf("page.pdf");
  F->SetPrintFile(pdf);
  QueueAnswer([&](TModalRequest&) {
    Click(QVTPrint->Book, 4, 4);
    Click(QVTPrint->Fit, 4, 4);
    Click(QVTPrint->Button1, 5, 5);
    // Passes on the result the button click left in the form instead of forcing one.
    return int32_t(QVTPrint->ModalResult);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPrintLayout));
  ASSERT_TRUE(std::filesystem::exists(pdf));
  // With -singlefile pdftoppm adds only ".png" to the output name, without a page number, so the
  // name is given bare.
  ASSERT_TRUE(RunCommand("pdftoppm -r 60 -png -singlefile " + ShellQuote(pdf) + " " +
                         ShellQuote(Out("app-printlayout-printed")))
                  .Ok());
}

}  // namespace clipboard_screenshots_test
