// The print-preview forms on screen with their page pictures: the compact
// dialog in English, German and Japanese and the large window. The
// pictures go to the build folder to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>

#include "imagelib/io/ieprnform1.h"
#include "imagelib/io/ieprnform2.h"
#include "imagelib/io/pictorio.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Printers.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TestImage.h"

namespace print_forms_qt_test {

class PrintFormsQt : public qt_test::ImagelibQtFixture {
 protected:
  static vtest::RgbaImage Grab(QWidget* w) {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vtest::RgbaImage img(shot.width(), shot.height());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        const QRgb c = shot.pixel(x, y);
        uint8_t* p = img.Pixel(x, y);
        p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c)), p[3] = 255;
      }
    return img;
  }
  // Shows dialog Type in Language; the form's client area is grabbed inside
  // its modal loop, written as Name, and the dialog cancelled.
  vtest::RgbaImage Show(uint8_t Type, TMsgLanguage Language, const std::string& Name, TPictorView** Pane) {
    TPictorIO io(nullptr);
    // A photo-like picture: a blue sky over green ground with a red sun.
    TIEBitmap* b = io.WorkBitmap();
    b->Allocate(300, 200, ie24RGB);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) {
        const bool sun = (x - 220) * (x - 220) + (y - 50) * (y - 50) < 400;
        b->SetPixel24(x, y, sun ? TIEColorTripleRec{30, 30, 230}
                                : y < 120 ? TIEColorTripleRec{230, uint8_t(150 + y / 2), 90}
                                          : TIEColorTripleRec{40, uint8_t(140 + (x % 40)), 30});
      }
    io.Params()->SetDpiX(100);
    io.Params()->SetDpiY(100);
    io.MsgLanguage = Language;
    vtest::RgbaImage shot;
    Application->ModalHandler = [&](TModalRequest& r) {
      velmora_qt::Pump();
      shot = Grab(View(r.Form));
      vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + Name, shot);
      auto* base = dynamic_cast<TIEPrnFormBase*>(r.Form);
      if (base && Pane) *Pane = nullptr;
      if (base) {
        const TPoint o = r.Form->ScreenToClient(base->PictorView1->ClientToScreen(TPoint(0, 0)));
        PaneRect = TRect(o.X, o.Y, o.X + base->PictorView1->Width(), o.Y + base->PictorView1->Height());
        PaneBitmap = base->PictorView1->GetTBitmap()->Width();
      }
      return int32_t(mrCancel);
    };
    io.DoPrintPreviewDialog(Type, "", false, Type == 0 ? IEGetLanguageWord(91, Language) : "Print");
    Application->ModalHandler = nullptr;
    return shot;
  }
  // White page pixels and picture pixels inside the preview pane.
  void ExpectPagePicture(const vtest::RgbaImage& shot) {
    int white = 0, sky = 0;
    for (int y = PaneRect.Top; y < PaneRect.Bottom && y < shot.Height; ++y)
      for (int x = PaneRect.Left; x < PaneRect.Right && x < shot.Width; ++x) {
        const uint8_t* p = shot.Pixel(x, y);
        white += p[0] == 255 && p[1] == 255 && p[2] == 255;
        sky += p[0] == 90 && p[2] == 230;
      }
    EXPECT_GT(PaneBitmap, 100);
    EXPECT_GT(white, 1000);
    EXPECT_GT(sky, 100);
  }
  TRect PaneRect;
  int32_t PaneBitmap = 0;
};

TEST_F(PrintFormsQt, CompactDialogInThreeLanguages) {
  ResetPrinterDevices();
  for (const auto& [lang, name] : {std::pair{msEnglish, "print_form2_en.png"}, std::pair{msGerman, "print_form2_de.png"},
                                   std::pair{msJapanese, "print_form2_ja.png"}}) {
    SCOPED_TRACE(name);
    const vtest::RgbaImage shot = Show(0, lang, name, nullptr);
    ASSERT_EQ(shot.Width, 664);
    ASSERT_EQ(shot.Height, 356);
    ExpectPagePicture(shot);
  }
}

TEST_F(PrintFormsQt, LargeWindow) {
  ResetPrinterDevices();
  const vtest::RgbaImage shot = Show(1, msEnglish, "print_form1.png", nullptr);
  ASSERT_GT(shot.Width, 800);
  ExpectPagePicture(shot);
}

}  // namespace print_forms_qt_test
