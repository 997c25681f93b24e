// The folder thumbnail browser on screen: one picture in each of the nine
// formats it lists, fitted and centred in 120-pixel tiles with titles below
// and the first tile selected; the screenshot goes to the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <string>

#include "components/Thumbview.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Forms.h"
#include "tests/qt/QtFixture.h"

namespace qt_thumbview_test {

namespace fs = std::filesystem;

class QtThumbviewTest : public qt_test::QtFixture {};

TEST_F(QtThumbviewTest, NineFormatsFittedAndCentredTheSelectedTitleHighlighted) {
  const fs::path dir = fs::path(VELMORA_BUILD_DIR) / "scratch" / ("qt_thumbview_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string src = std::string(VELMORA_SOURCE_DIR) + "/tests/";
  const std::pair<const char*, const char*> files[] = {
      {"corpora/bmpsuite/g/pal8.bmp", "bmp.bmp"},
      {"data/metafile/emf_plus.emf", "emf.emf"},
      {"corpora/gif/pillow/hopper.gif", "gif.gif"},
      {"corpora/ico-cur/pillow/hopper.ico", "ico.ico"},
      {"corpora/jpeg/pillow/hopper.jpg", "jpg.jpg"},
      {"corpora/pcx/pillow/odd_stride.pcx", "pcx.pcx"},
      {"corpora/pngsuite/png/basn2c08.png", "png.png"},
      {"corpora/tga/pillow/rgb32rle.tga", "tga.tga"},
      {"data/metafile/placeable.wmf", "wmf.wmf"},
  };
  for (const auto& [from, to] : files) fs::copy_file(src + from, dir / to);

  auto* form = new TForm(Application);
  form->AfterConstruction();
  form->SetCaption("Thumbnails");
  form->SetBounds(40, 40, 680, 320);
  auto* view = new TTHumbview(form);
  view->SetParent(form);
  view->SetBounds(4, 4, 660, 280);
  view->SetColor(clWhite);
  view->SetSize(60);
  view->SetScrollMode(SMVertical);
  view->SetTitlePlacement(T_Down);
  view->SetAsButtons(true);
  view->SetDirectory(dir.string());
  form->Show();
  velmora_qt::Pump();
  velmora_qt::Pump();

  ASSERT_EQ(view->Count(), 9);
  EXPECT_EQ(view->Selected(), 0);
  QWidget* client = View(form);
  ASSERT_NE(client, nullptr);
  const QImage shot = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
  auto at = [&](TControl* c, int x, int y) { return ShownAt(shot, form, c, x, y); };
  auto rgb = ShownRgb;
  for (int i = 0; i < 9; ++i) {
    Tthumbnail* t = view->TileList()->GetThumbnail(i);
    EXPECT_EQ(t->Title(), files[i].second);
    EXPECT_FALSE(t->Filename().empty()) << t->Title() << " did not load";
    // Fitted inside the 112 x 97 box and centred across the tile.
    const TRect r = t->Image()->BoundsRect();
    EXPECT_GT(r.Width(), 0) << t->Title();
    EXPECT_LE(r.Width(), 112) << t->Title();
    EXPECT_LE(r.Height(), 97) << t->Title();
    EXPECT_LE(std::abs(r.Left + r.Right - 120), 1) << t->Title();
    EXPECT_LE(std::abs(r.Top + r.Bottom - (120 - 14)), 1) << t->Title();  // centred, 15 div 2 up
    // The strip below: highlighted for the selected tile only.
    EXPECT_EQ(at(t->TitleStrip(), 3, 7), rgb(i == 0 ? clHighlight : clBtnFace)) << t->Title();
  }
  // The pictures show: the middle of the PCX and TGA tiles is not the tile's face.
  for (int i : {5, 7}) {
    tThumbimage* im = view->TileList()->GetThumbnail(i)->Image();
    EXPECT_NE(at(im, im->Width() / 2, im->Height() / 2), rgb(clBtnFace)) << i;
  }
  Window(form)->grab().save(QString(VELMORA_BUILD_DIR) + "/qt_thumbview.png");
  fs::remove_all(dir);
}

}  // namespace qt_thumbview_test
