// The interface components on screen: a form of fading buttons in both
// Steps looks and the ten presets, a caption panel, a shadow label, spin
// edits, speed buttons and a directory edit that takes dropped files, shown
// through the Qt backend; its screenshot goes to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "components/FeCapPnl.h"
#include "components/LbButton.h"
#include "components/ToolEdit.h"
#include "components/VXCtrls.h"
#include "components/VXSpin.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/ShellAPI.h"
#include "tests/qt/QtFixture.h"

namespace qt_components_test {

class QtComponentsTest : public qt_test::QtFixture {};

// The Qt widget showing a windowed control, or nullptr.
template <class W>
W* WidgetOf(QWidget* view, TWinControl* c) {
  for (W* w : view->findChildren<W*>())
    if (w->property("velmoraWnd").template value<quintptr>() == reinterpret_cast<quintptr>(c->Handle())) return w;
  return nullptr;
}

TLbButton* StepsButton(TWinControl* parent, int x, int y, const char* caption, TLbButtonKind glyphOf, bool modern) {
  auto* b = new TLbButton(parent->Owner());
  b->SetParent(parent);
  b->SetBounds(x, y, 92, 80);
  b->SetKind(glyphOf);
  b->SetModalResult(mrNone);
  b->SetCaption(caption);
  b->SetLayout(blGlyphTop);
  b->SetFlat(true);
  b->ColorWhenDown = clWhite;
  b->HotTrackColor = cl3DLight;
  b->SetSlowDecease(true);
  b->Font()->SetName("MS Sans Serif");
  b->Font()->SetHeight(-13);
  b->Font()->SetColor(clBlack);
  b->SetLightColor(modern ? clWhite : clBlack);
  b->SetStyle(modern ? bsModern : bsNormal);
  return b;
}

TEST_F(QtComponentsTest, AFormOfComponentsShowsWhatTheyPainted) {
  auto* form = new TForm(Application);
  form->AfterConstruction();
  form->SetCaption("Components");
  form->SetBounds(40, 40, 1010, 660);
  form->SetColor(clBtnFace);

  // Steps panels: Modern (the second button hot) and Classic.
  const char* captions[] = {"Open", "Frames", "Effects", "Save", "Print"};
  const TLbButtonKind glyphs[] = {bkOK, bkRetry, bkIgnore, bkYes, bkAll};
  TLbButton* hot = nullptr;
  for (int look = 0; look < 2; ++look) {
    auto* side = new TPanel(form);
    side->SetParent(form);
    side->SetBounds(8 + look * 112, 8, 108, 440);
    side->SetColor(look == 0 ? TColor(RGB(60, 110, 170)) : clBtnFace);
    for (int i = 0; i < 5; ++i) {
      TLbButton* b = StepsButton(side, 8, 6 + i * 86, captions[i], glyphs[i], look == 0);
      if (look == 0 && i == 1) hot = b;
    }
  }

  // The ten colour presets.
  const TLbColorStyle presets[] = {lcsGold,       lcsChrome,     lcsBlue,        lcsRed,  lcsUltraFlat1,
                                   lcsUltraFlat2, lcsUltraFlatXP, lcsAqua,       lcsDefault, lcsQuicken};
  const char* names[] = {"Gold", "Chrome", "Blue", "Red", "UltraFlat1", "UltraFlat2", "UltraFlatXP", "Aqua",
                         "Default", "Quicken"};
  for (int i = 0; i < 10; ++i) {
    auto* b = new TLbButton(form);
    b->SetParent(form);
    b->SetBounds(240 + (i % 2) * 110, 8 + (i / 2) * 34, 100, 28);
    b->SetColorStyle(presets[i]);
    b->SetCaption(names[i]);
  }

  // A caption panel with three flat speed buttons of one group.
  auto* panel = new TFECaptionPanel(form);
  panel->SetParent(form);
  panel->SetBounds(240, 190, 210, 110);
  panel->SetCaption("Types of frames");
  panel->SetAlignment(taLeftJustify);
  for (int i = 0; i < 3; ++i) {
    auto* s = new TSpeedButton(form);
    s->SetParent(panel);
    s->SetBounds(10 + i * 64, 40, 56, 56);
    s->Flat = true;
    s->SetGroupIndex(1);
    s->SetCaption(std::to_string(i + 1));
    if (i == 0) s->SetDown(true);
  }

  // A shadow label like the About box's title.
  auto* title = new TVxLabel(form);
  title->SetParent(form);
  title->SetBounds(240, 320, 200, 30);
  title->SetTransparent(true);
  title->Font()->SetName("MS Sans Serif");
  title->Font()->SetHeight(-21);
  title->Font()->SetStyle(TFontStyles{fsBold});
  title->Font()->SetColor(clGreen);
  title->SetCaption("Velmora 2.51");

  // Spin edits of both kinds.
  auto* spinDiag = new TVxSpinEdit(form);
  spinDiag->SetParent(form);
  spinDiag->SetBounds(480, 8, 90, 23);
  spinDiag->SetValue(12);
  auto* spinStd = new TVxSpinEdit(form);
  spinStd->SetParent(form);
  spinStd->SetBounds(480, 40, 90, 23);
  spinStd->SetButtonKind(bkStandard);
  spinStd->SetValueType(vtFloat);
  spinStd->SetValue(21.5);

  // Speed buttons: flat and inactive, grouped and down, with a drop-down
  // mark, disabled.
  TBitmap glyph;
  glyph.SetSize(16, 16);
  glyph.Canvas()->Brush()->SetColor(clFuchsia);
  glyph.Canvas()->FillRect(TRect(0, 0, 16, 16));
  glyph.Canvas()->Brush()->SetColor(clRed);
  glyph.Canvas()->Ellipse(2, 2, 14, 14);
  auto* menu = new TPopupMenu(form);
  auto* item = new TMenuItem(menu);
  item->SetCaption("Item");
  menu->Items()->Add(item);
  TVxSpeedButton* speed[5];
  for (int i = 0; i < 5; ++i) {
    speed[i] = new TVxSpeedButton(form);
    speed[i]->SetParent(form);
    speed[i]->SetBounds(480 + i * 32, 80, 30, 30);
    speed[i]->SetGlyph(&glyph);
  }
  speed[0]->SetFlat(true);
  speed[1]->SetGroupIndex(1);
  speed[2]->SetGroupIndex(1);
  speed[2]->SetDown(true);
  speed[3]->SetDropDownMenu(menu);
  speed[3]->SetBounds(480 + 3 * 32, 80, 40, 30);
  speed[4]->SetBounds(480 + 3 * 32 + 42, 80, 30, 30);
  speed[4]->SetEnabled(false);

  // A directory edit like Select Texture's, taking dropped files, and one
  // with a long text that must stop before its button.
  auto* dir = new TDirectoryEdit(form);
  dir->SetParent(form);
  dir->SetBounds(480, 130, 200, 21);
  dir->SetText("DirectoryEdit1");
  dir->DialogKind = dkWin32;
  dir->SetAcceptFiles(true);
  auto* full = new TDirectoryEdit(form);
  full->SetParent(form);
  full->SetBounds(480, 160, 200, 21);
  const std::string longText = "/home/someone/Pictures/Textures/Marble/Green/Very long folder name";
  full->SetText(longText);
  full->SetSelStart(int32_t(longText.size()));

  form->Show();
  velmora_qt::Pump();
  hot->Perform(CM_MOUSEENTER, 0, 0);
  velmora_qt::Pump();

  // The edits are Qt line edits with holes over their painted buttons; the
  // text ends before the button.
  QWidget* shownView = View(form);
  ASSERT_NE(shownView, nullptr);
  for (TCustomEdit* e : std::initializer_list<TCustomEdit*>{dir, full, spinDiag}) {
    auto* line = WidgetOf<QLineEdit>(shownView, e);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->mask().isEmpty());
    EXPECT_FALSE(line->mask().contains(QPoint(line->width() - 8, line->height() / 2)));
    EXPECT_TRUE(line->mask().contains(QPoint(8, line->height() / 2)));
  }

  // A file dropped on the edit gives its folder.
  const auto drops = std::filesystem::temp_directory_path() / ("velmora_qtdrop_" + std::to_string(::getpid()));
  std::filesystem::create_directories(drops);
  std::ofstream(drops / "texture.png") << "x";
  {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((drops / "texture.png").string()))});
    const TPoint p = form->ScreenToClient(dir->ClientToScreen(TPoint(20, 5)));
    // Qt gives the drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(p.X, p.Y), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(shownView, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(p.X, p.Y), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(shownView, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
  EXPECT_EQ(dir->Text(), drops.string() + "/");
  std::filesystem::remove_all(drops);
  velmora_qt::Pump();

  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The hot Modern button shows the hover colour in its face, its neighbour
  // the plain face; the caption panel's bar is raised.
  auto at = [&](TControl* c, int x, int y) { return ShownAt(shown, form, c, x, y); };
  auto rgb = ShownRgb;
  EXPECT_EQ(at(hot, 10, 20), rgb(cl3DLight));  // where the two gradients meet: the face
  EXPECT_EQ(at(hot->Parent()->Controls(0), 10, 20), rgb(clBtnFace));
  EXPECT_EQ(at(panel, 0, 0), rgb(clBtnShadow));  // the lowered bevel
  // The title: green text with a highlight shadow up and to the left.
  int green = 0, shadow = 0;
  for (int y = 0; y < title->Height(); ++y)
    for (int x = 0; x < title->Width(); ++x) {
      green += at(title, x, y) == rgb(clGreen);
      shadow += at(title, x, y) == rgb(clBtnHighlight);
    }
  EXPECT_GT(green, 50);
  EXPECT_GT(shadow, 20);
  // Typed text ends before the button: the margin covers it, and the caret
  // at the end of a long text stands left of it (the edit scrolled).
  auto* fullLine = WidgetOf<QLineEdit>(shownView, full);
  const int textRight = full->Width() - full->ButtonWidth() - 4;  // in the widget: edge, button, 2 pixels
  EXPECT_LE(fullLine->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), textRight);
  EXPECT_GE(fullLine->textMargins().right(), full->ButtonWidth());
  // The painted edit buttons show above the line edits, pixel for pixel.
  for (TCustomComboEdit* e : {dir, full}) {
    TWinControl* box = e->ButtonContainer();
    int w = 0, h = 0;
    const uint32_t* px = GetWindowPixels(box->Handle(), &w, &h);
    ASSERT_NE(px, nullptr);
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) differ += at(box, x, y) != (px[size_t(y) * w + x] & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
  }
  Window(form)->grab().save(QString(VELMORA_BUILD_DIR) + "/qt_components.png");
}

}  // namespace qt_components_test
