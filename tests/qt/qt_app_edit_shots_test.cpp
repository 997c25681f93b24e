// The program's New Project and Print Layout on Qt's offscreen platform,
// grabbed from Qt's windows into the build folder to look at: the New
// Project dialog with each background and the document it builds
// (qt-newproject-*.png), Print Layout with a real photograph fitted and
// filling the page in portrait and landscape (qt-printlayout-*.png), and
// the page the virtual printer wrote, rendered by pdftoppm.
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "app/MainUnit.h"
#include "app/NewImageUnit.h"
#include "app/PrintGfx32.h"
#include "app/Velmora.h"
#include "platform/qt/QtBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Printers.h"
#include "tests/app/AppTestUtil.h"
#include "tests/qt/AppQtFixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace qt_app_edit_shots_test {

class AppEditShotsQt : public qt_test::AppQtFixture {
 protected:
  // The form's Qt window as shown, written to the build folder as Name.
  static QImage Shot(TCustomForm* Form, const std::string& Name) {
    velmora_qt::Pump();
    const QImage shot = Window(Form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shot.save(QString::fromStdString(std::string(VELMORA_BUILD_DIR) + "/" + Name))) << Name;
    return shot;
  }
  // The number of pixels of a colour near c (0xRRGGBB) in a picture.
  static int Count(const QImage& img, uint32_t c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb p = img.pixel(x, y);
        n += std::abs(qRed(p) - int(c >> 16 & 255)) + std::abs(qGreen(p) - int(c >> 8 & 255)) +
                 std::abs(qBlue(p) - int(c & 255)) <=
             6;
      }
    return n;
  }
};

TEST_F(AppEditShotsQt, NewProjectWithEachBackground) {
  const std::string tile = (Dir / "tile.bmp").string();
  {
    TBitmap t;
    t.SetPixelFormat(pf24bit);
    t.SetSize(24, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) t.Canvas()->SetPixels(x, y, ((x / 4 + y / 4) % 2) ? TColor(0x2B5A8B) : TColor(0x8CB4D2));
    t.SaveToFile(tile);
  }
  struct Row {
    const char* Name;
    std::function<void()> Set;
    uint32_t Shown;  // a colour the document shows (0xRRGGBB)
  };
  const std::vector<Row> rows = {
      {"solid", [] { NewImageForm->Panel1->SetColor(TColor(0x70A0E0)); }, 0xE0A070},
      {"gradient",
       [] {
         NewImageForm->Grad->SetChecked(true);
         NewImageForm->Panel2->SetColor(TColor(0x400000));
         NewImageForm->Panel3->SetColor(TColor(0x40E0FF));
       },
       0x000040},
      {"gradient-down",
       [] {
         NewImageForm->Grad->SetChecked(true);
         NewImageForm->ComboBox2->SetItemIndex(1);
         NewImageForm->Panel2->SetColor(TColor(0xF0F0F0));
         NewImageForm->Panel3->SetColor(TColor(0x204080));
       },
       0xF0F0F0},
      {"texture",
       [&] {
         NewImageForm->Tile->SetChecked(true);
         NewImageForm->OpenPictureDialog->FileName = tile;
         NewImageForm->Edit1->SetText("tile.bmp");
       },
       0x8B5A2B},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    F->ModifiedFlag = 0;
    WithModal(
        [&](TCustomForm* form) {
          EXPECT_EQ(form, NewImageForm);
          NewImageForm->OneTone->SetChecked(true);
          NewImageForm->ComboBox1->SetItemIndex(NewImageForm->ComboBox1->Items()->IndexOf("16:9"));
          NewImageForm->ImageWidth->SetText("480");
          r.Set();
          const QImage dialog = Shot(NewImageForm, std::string("qt-newproject-") + r.Name + ".png");
          EXPECT_GT(dialog.width(), 100);
          return int32_t(mrOk);
        },
        [&] { F->mnFileNewClick(F); });
    ASSERT_EQ(F->ImgView->Bitmap()->Width(), 480);
    EXPECT_EQ(F->ImgView->Bitmap()->Height(), 269);
    const QImage doc = Shot(F, std::string("qt-newproject-") + r.Name + "-document.png");
    // The new picture is on screen.
    EXPECT_GT(Count(doc, r.Shown), 200);
  }
}

TEST_F(AppEditShotsQt, PrintLayoutFittedAndFilledInBothOrientations) {
  const std::string photo = vtest::CorporaRoot() + "/jpeg/pillow/flower2.jpg";
  if (!std::filesystem::exists(photo)) GTEST_SKIP() << "the photograph is missing: " << photo;
  F->OpenPictureDialog1->FileName = photo;
  F->OpenNamedPicture();
  ASSERT_GT(F->ImgView->Bitmap()->Width(), 0);
  for (bool landscape : {false, true})
    for (bool fill : {false, true}) {
      const std::string name =
          std::string("qt-printlayout-") + (landscape ? "landscape" : "portrait") + (fill ? "-fill" : "-fit");
      SCOPED_TRACE(name);
      WithModal(
          [&](TCustomForm* form) {
            EXPECT_EQ(form, QVTPrint);
            (landscape ? QVTPrint->Album : QVTPrint->Book)->SetChecked(true);
            (fill ? QVTPrint->Fill : QVTPrint->Fit)->SetChecked(true);
            QVTPrint->SetLayer();
            QVTPrint->PrintView->Repaint();
            const QImage shot = Shot(QVTPrint, name + ".png");
            // The white page shows.
            EXPECT_GT(Count(shot, 0xFFFFFF), 1000);
            return int32_t(mrCancel);
          },
          [&] { F->PrintLayoutClick(F); });
    }
  // The page printed fitted in portrait, as the virtual printer wrote it.
  if (!vtest::HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  const std::string pdf = (Dir / "page.pdf").string();
  F->SetPrintFile(pdf);
  WithModal(
      [&](TCustomForm*) {
        QVTPrint->Book->SetChecked(true);
        QVTPrint->Fit->SetChecked(true);
        QVTPrint->SetLayer();
        QVTPrint->Button1Click(QVTPrint);
        return int32_t(mrCancel);
      },
      [&] { F->PrintLayoutClick(F); });
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(vtest::RunCommand("pdftoppm -r 60 -png -singlefile " + vtest::ShellQuote(pdf) + " " +
                                vtest::ShellQuote(std::string(VELMORA_BUILD_DIR) + "/qt-printlayout-printed"))
                  .Ok());
}

}  // namespace qt_app_edit_shots_test
