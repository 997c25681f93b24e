// The word table and the palette dialog on screen: labels (painted by the
// drawing layer) and buttons (Qt widgets) in every column's language, and a
// palette with one swatch highlighted. Both pictures go to the build folder
// to look at.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "imagelib/core/ielibrary.h"
#include "imagelib/core/iewords.h"
#include "imagelib/core/pictorpalette.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/winapi/FontEngine.h"
#include "platform/winapi/WinUser.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TestImage.h"

namespace words_qt_test {

// Builds its windows through the VCL-style classes, pumps Qt's events so that they appear, then
// copies what Qt renders into an RgbaImage and checks chosen pixels. Both tests share Grab, so
// channel 0 is red in each check. The order is show, pump, grab. The PNG is written ahead of the
// pixel checks, so a picture is left to look at when one of them fails.
class WordsQt : public qt_test::ImagelibQtFixture {
 protected:
  static vtest::RgbaImage Grab(QWidget* w) {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vtest::RgbaImage img(shot.width(), shot.height());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        const QRgb c = shot.pixel(x, y);
        uint8_t* p = img.Pixel(x, y);
        p[0] = uint8_t(qRed(c));
        p[1] = uint8_t(qGreen(c));
        p[2] = uint8_t(qBlue(c));
        p[3] = 255;
      }
    return img;
  }
};

TEST_F(WordsQt, EveryColumnOnAForm) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  // Room for 18 rows of 26 pixels, with 4 above the first and 4 below the last; more languages
  // would need a taller form.
  form->SetBounds(0, 0, 1040, 18 * 26 + 8);
  std::vector<TButton*> buttons;
  for (int l = msEnglish; l <= msDanish; ++l) {
    const int y = 4 + (l - msEnglish) * 26;
    std::string line;
    for (int w : {0, 37, 91, 99}) line += (line.empty() ? "" : "  |  ") + IEGetLanguageWord(uint8_t(w), TMsgLanguage(l));
    auto* label = new TLabel(form);
    label->SetParent(form);
    label->SetLeft(8);
    label->SetTop(y + 4);
    label->SetCaption(line);
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(900, y, 120, 24);
    button->SetCaption(IEGetLanguageWord(4, TMsgLanguage(l)));
    buttons.push_back(button);
  }
  form->Show();
  velmora_qt::Pump();
  // The buttons' fonts list the drawing layer's fallback families after the face.
  auto* qb = static_cast<QWidget*>(velmora_qt::WindowWidget(form->Handle()))->findChild<QPushButton*>();
  ASSERT_NE(qb, nullptr);
  const QStringList families = qb->font().families();
  for (const std::string& f : FontEngine::FallbackFamilies())
    EXPECT_TRUE(families.contains(QString::fromStdString(f))) << f;
  const vtest::RgbaImage shot = Grab(View(form));
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/words_specimen_form.png", shot);
  // Every row carries ink in its label area.
  for (int l = msEnglish; l <= msDanish; ++l) {
    const int y0 = 4 + (l - msEnglish) * 26;
    int ink = 0;
    // Each pixel with red below 100 adds one. The scan stops at x 880, short of the button at 900,
    // so a button's caption cannot stand in for a missing label.
    for (int y = y0; y < y0 + 24; ++y)
      for (int x = 8; x < 880; ++x) ink += shot.Pixel(x, y)[0] < 100;
    EXPECT_GT(ink, 40) << "row " << l;
  }
}

TEST_F(WordsQt, PaletteWithOneSwatchHighlighted) {
  std::vector<TIEColorTripleRec> palette(256);
  for (int i = 0; i < 256; ++i) {
    // A varied palette, so neighbouring swatches differ.
    const int r = (i * 37) & 255, g = (i * 11 + 80) & 255, b = 255 - i;
    // The record is filled blue first. Entry 69 gets red 249, since 69 * 37 = 2553 and 2553 & 255
    // = 249.
    palette[size_t(i)] = TIEColorTripleRec{uint8_t(b), uint8_t(g), uint8_t(r)};
  }
  auto* dialog = new TPictorPaletteDialog(Application);
  dialog->AfterConstruction();
  dialog->SetPalette(palette.data(), 0, 256);
  dialog->Show();
  velmora_qt::Pump();
  // The middle of column 5, row 2 in a grid of 16-pixel cells; with 32 cells to a row that is 2 *
  // 32 + 5 = 69.
  const TPoint p = dialog->ClientToScreen(TPoint(5 * 16 + 8, 2 * 16 + 8));  // swatch 69
  InputMouseMove(p.X, p.Y);
  velmora_qt::Pump();
  ASSERT_EQ(dialog->SelectedIndex(), 69);
  const vtest::RgbaImage shot = Grab(View(dialog));
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/palette_dialog.png", shot);
  const TRect r = TPictorPaletteDialog::SwatchRect(69);
  EXPECT_EQ(shot.Pixel(r.Left, r.Top)[0], 0);
  EXPECT_EQ(shot.Pixel(r.Left + 5, r.Top + 5)[0], palette[69].rgbtRed);
  // The right-hand neighbour is not highlighted. Its own red is 30 (70 * 37 & 255), so 255 at the
  // corner comes from its edge, not its fill.
  const TRect o = TPictorPaletteDialog::SwatchRect(70);
  EXPECT_EQ(shot.Pixel(o.Left, o.Top)[0], 255);
}

}  // namespace words_qt_test
