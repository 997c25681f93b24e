// Toolbars and menus on screen: tool buttons are Qt tool buttons whose
// clicks reach the controls through the window layer, and the menus show
// the items' shortcuts, checks, pictures and states and follow their changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"

namespace qt_toolbars_test {

class QtToolBarsTest : public qt_test::QtFixture {
 public:
  // A control's rectangle in the form's client view.
  static QRect RectIn(TControl* c, TCustomForm* form) {
    TPoint o = form->ScreenToClient(c->Parent()->ClientToScreen(TPoint(c->Left(), c->Top())));
    return QRect(o.X, o.Y, c->Width(), c->Height());
  }
  // The shown tool button of a tool button: the one over its rectangle.
  static QToolButton* Shown(TToolButton* b, TCustomForm* form) {
    QRect r = RectIn(b, form);
    for (QToolButton* q : View(form)->findChildren<QToolButton*>())
      if (!q->isHidden() && QRect(q->mapTo(View(form), QPoint(0, 0)), q->size()) == r) return q;
    return nullptr;
  }
  static QRgb IconCentre(QToolButton* q) {
    QImage img = q->icon().pixmap(q->iconSize()).toImage();
    return img.isNull() ? 0 : img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF;
  }
  // A 24 x 24 picture: a coloured tile with a light inner square on a
  // transparent ground.
  static void AddPicture(TImageList& list, TColor colour) {
    TBitmap bmp;
    bmp.SetSize(24, 24);
    bmp.Canvas()->Brush()->SetColor(clFuchsia);
    bmp.Canvas()->FillRect(TRect(0, 0, 24, 24));
    bmp.Canvas()->Brush()->SetColor(colour);
    bmp.Canvas()->Pen()->SetColor(clBlack);
    bmp.Canvas()->RoundRect(3, 3, 21, 21, 6, 6);
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect(TRect(9, 7, 15, 11));
    list.AddMasked(&bmp, clFuchsia);
  }
};

// The main window's layout: a flat toolbar in a control bar and one in a
// cool bar band, their buttons bound to the menu's items.
struct MainWindow {
  TForm* Form;
  TImageList Images{24, 24};
  TMainMenu* Menu;
  TMenuItem *FileMenu, *Open, *Save, *Exit, *EditMenu, *Undo, *Redo, *ViewMenu, *Style, *Classic, *Modern;
  TControlBar* ControlBar;
  TToolBar* Classic1;
  TToolButton *OpenButton, *SaveButton, *GridButton, *PrintButton, *MoreButton;
  TCoolBar* CoolBar;
  TToolBar* Modern1;
  TToolButton *OpenButton3, *SaveButton3, *UndoButton3;
  TPopupMenu* More;
  std::vector<std::string> Log;

  TMenuItem* Item(TMenuItem* parent, const char* caption, TShortCut shortCut = 0, int32_t image = -1) {
    auto* item = new TMenuItem(Form);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    item->ImageIndex = image;
    item->Hint = StripHotkey(caption);
    std::string name = StripHotkey(caption);
    item->OnClick = [this, name](TObject*) { Log.push_back(name); };
    parent->Add(item);
    return item;
  }
  TToolButton* Button(TToolBar* bar, TMenuItem* item, int32_t image = -1, TToolButtonStyle style = tbsButton) {
    auto* b = new TToolButton(Form);
    b->SetParent(bar);
    b->SetStyle(style);
    if (item) b->SetMenuItem(item);
    if (image >= 0) b->SetImageIndex(image);
    return b;
  }

  MainWindow() {
    Form = new TForm(Application);
    Form->AfterConstruction();
    Form->SetCaption("Velmora");
    Form->Font()->SetName("Tahoma");
    Form->Font()->SetHeight(-11);
    Form->SetBounds(80, 80, 520, 240);
    for (TColor c : {clNavy, clGreen, clRed, clTeal, clPurple, clOlive}) QtToolBarsTest::AddPicture(Images, c);

    Menu = new TMainMenu(Form);
    Menu->SetImages(&Images);
    FileMenu = Item(Menu->Items(), "&File");
    Open = Item(FileMenu, "&Open", scCtrl | 'O', 0);
    Save = Item(FileMenu, "&Save...", scCtrl | 'S', 1);
    Item(FileMenu, "-");
    Exit = Item(FileMenu, "E&xit", VK_F10);
    EditMenu = Item(Menu->Items(), "&Edit");
    Undo = Item(EditMenu, "&Undo", scCtrl | 'Z', 2);
    Redo = Item(EditMenu, "&Redo", scCtrl | 'Y', 3);
    Redo->SetEnabled(false);
    Item(EditMenu, "Hidden")->SetVisible(false);
    ViewMenu = Item(Menu->Items(), "&View");
    Style = Item(ViewMenu, "Style");
    Classic = Item(Style, "Classic");
    Modern = Item(Style, "Modern");
    for (TMenuItem* m : {Classic, Modern}) {
      m->SetRadioItem(true);
      m->SetGroupIndex(1);
      m->AutoCheck = true;
    }
    Classic->SetChecked(true);
    Form->SetMenu(Menu);

    ControlBar = new TControlBar(Form);
    ControlBar->SetParent(Form);
    ControlBar->SetAlign(alTop);
    ControlBar->SetHeight(36);
    ControlBar->SetShowHint(true);
    ControlBar->OnClick = [this](TObject*) { Log.push_back("control bar"); };
    Classic1 = new TToolBar(Form);
    Classic1->SetParent(ControlBar);
    Classic1->SetAlign(alNone);
    Classic1->ButtonWidth = 32;
    Classic1->ButtonHeight = 30;
    Classic1->Flat = true;
    Classic1->SetImages(&Images);
    Classic1->SetBounds(11, 2, 260, 30);
    Classic1->OnClick = [this](TObject*) { Log.push_back("toolbar"); };
    OpenButton = Button(Classic1, Open);
    SaveButton = Button(Classic1, Save);
    Button(Classic1, nullptr, -1, tbsSeparator);
    GridButton = Button(Classic1, nullptr, 4, tbsCheck);
    GridButton->SetHint("Grid");
    GridButton->OnClick = [this](TObject*) { Log.push_back(GridButton->Down() ? "grid on" : "grid off"); };
    PrintButton = Button(Classic1, nullptr, 5);
    PrintButton->SetHint("Print");
    PrintButton->SetEnabled(false);
    PrintButton->OnClick = [this](TObject*) { Log.push_back("print"); };
    More = new TPopupMenu(Form);
    for (const char* c : {"Sepia", "Invert"}) Item(More->Items(), c);
    MoreButton = Button(Classic1, nullptr, 3, tbsDropDown);
    MoreButton->SetHint("More");
    MoreButton->DropdownMenu = More;
    MoreButton->OnClick = [this](TObject*) { Log.push_back("more"); };

    // Below the control bar.
    CoolBar = new TCoolBar(Form);
    CoolBar->SetBounds(0, 100, 100, 39);
    CoolBar->SetParent(Form);
    CoolBar->SetShowHint(true);
    Modern1 = new TToolBar(Form);
    Modern1->SetParent(CoolBar);
    Modern1->SetAlign(alNone);
    Modern1->ButtonWidth = 35;
    Modern1->ButtonHeight = 33;
    Modern1->Flat = true;
    Modern1->SetImages(&Images);
    Modern1->SetBounds(11, 3, 300, 33);
    OpenButton3 = Button(Modern1, Open);
    SaveButton3 = Button(Modern1, Save);
    Button(Modern1, nullptr, -1, tbsSeparator);
    UndoButton3 = Button(Modern1, Undo);
  }
};

TEST_F(QtToolBarsTest, ToolButtonsAreQtToolButtonsThatClickThroughTheWindowLayer) {
  MainWindow m;
  m.Form->Show();
  velmora_qt::Pump();
  QWidget* view = View(m.Form);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->findChildren<QToolBar*>().size(), 2);

  // Each button at its own rectangle, with its picture, hint and flat look.
  struct Expect {
    TToolButton* Button;
    TColor Colour;
    const char* Tip;
  } expect[] = {{m.OpenButton, clNavy, "Open"},     {m.SaveButton, clGreen, "Save..."},
                {m.GridButton, clPurple, "Grid"},     {m.PrintButton, clOlive, "Print"},
                {m.OpenButton3, clNavy, "Open"},    {m.UndoButton3, clRed, "Undo"}};
  for (const Expect& e : expect) {
    QToolButton* q = Shown(e.Button, m.Form);
    ASSERT_NE(q, nullptr) << e.Tip;
    EXPECT_EQ(q->toolTip(), QString(e.Tip));
    // Shown over a window that no window manager made active, too.
    EXPECT_TRUE(q->testAttribute(Qt::WA_AlwaysShowToolTips)) << e.Tip;
    EXPECT_TRUE(q->autoRaise());
    uint32_t rgb = uint32_t(ColorToRGB(e.Colour));
    EXPECT_EQ(IconCentre(q), QRgb((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF))) << e.Tip;
  }
  QToolButton* open = Shown(m.OpenButton, m.Form);
  QToolButton* grid = Shown(m.GridButton, m.Form);
  QToolButton* print = Shown(m.PrintButton, m.Form);
  QToolButton* more = Shown(m.MoreButton, m.Form);
  ASSERT_TRUE(open && grid && print && more);
  EXPECT_EQ(open->size(), QSize(32, 30));
  EXPECT_EQ(Shown(m.OpenButton3, m.Form)->size(), QSize(35, 33));
  EXPECT_TRUE(grid->isCheckable());
  EXPECT_FALSE(open->isCheckable());
  EXPECT_FALSE(print->isEnabled());
  EXPECT_EQ(more->popupMode(), QToolButton::MenuButtonPopup);

  // A click runs the bound menu item once; a check button toggles Down
  // before its OnClick; a disabled button runs nothing.
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(m.Log, std::vector<std::string>{"Open"});
  m.Log.clear();
  QTest::mouseClick(grid, Qt::LeftButton);
  EXPECT_EQ(m.Log, std::vector<std::string>{"grid on"});
  EXPECT_TRUE(m.GridButton->Down());
  EXPECT_TRUE(grid->isChecked());
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(m.Log, (std::vector<std::string>{"grid on", "grid off"}));
  EXPECT_FALSE(grid->isChecked());
  m.Log.clear();
  QTest::mouseClick(print, Qt::LeftButton, Qt::NoModifier, QPoint());
  EXPECT_EQ(std::count(m.Log.begin(), m.Log.end(), "print"), 0);
  m.Log.clear();

  // The bar's empty part is the toolbar's; beside the toolbar is the control bar's.
  QToolBar* classic = nullptr;
  for (QToolBar* t : view->findChildren<QToolBar*>())
    if (t->geometry() == RectIn(m.Classic1, m.Form)) classic = t;
  ASSERT_NE(classic, nullptr);
  QTest::mouseClick(classic, Qt::LeftButton, Qt::NoModifier, QPoint(classic->width() - 4, 10));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(4, 10));
  EXPECT_EQ(m.Log, (std::vector<std::string>{"toolbar", "control bar"}));
  m.Log.clear();

  // The drop-down arrow opens the button's menu through Qt and runs the
  // chosen item once; the button part runs the button's own OnClick.
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) offered << a->text();
    menu->actions().back()->trigger();
    menu->close();
  });
  QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, QPoint(more->width() - 4, more->height() / 2));
  EXPECT_EQ(offered, (QStringList{"Sepia", "Invert"}));
  EXPECT_EQ(m.Log, std::vector<std::string>{"Invert"});
  m.Log.clear();
  QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, QPoint(6, more->height() / 2));
  EXPECT_EQ(m.Log, std::vector<std::string>{"more"});
}

TEST_F(QtToolBarsTest, ButtonsFollowTheirControlsAndBoundMenuItemsAfterAPump) {
  MainWindow m;
  m.Form->Show();
  velmora_qt::Pump();
  QToolButton* save = Shown(m.SaveButton, m.Form);
  QToolButton* save3 = Shown(m.SaveButton3, m.Form);
  QToolButton* grid = Shown(m.GridButton, m.Form);
  ASSERT_TRUE(save && save3 && grid);
  ASSERT_TRUE(save->isEnabled() && save3->isEnabled());

  // Disabling the menu item disables the buttons bound to it, on both bars.
  m.Save->SetEnabled(false);
  velmora_qt::Pump();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(save3->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(std::count(m.Log.begin(), m.Log.end(), "Save..."), 0);
  m.Log.clear();
  m.Save->SetEnabled(true);
  velmora_qt::Pump();
  EXPECT_TRUE(save->isEnabled());

  // Down, ImageIndex, Visible and Enabled set in code show after a pump.
  m.GridButton->SetDown(true);
  m.GridButton->SetImageIndex(2);
  m.PrintButton->SetEnabled(true);
  velmora_qt::Pump();
  EXPECT_TRUE(grid->isChecked());
  EXPECT_EQ(IconCentre(grid), 0xFF0000u);
  EXPECT_TRUE(Shown(m.PrintButton, m.Form)->isEnabled());
  m.GridButton->SetVisible(false);
  velmora_qt::Pump();
  EXPECT_TRUE(grid->isHidden());
  EXPECT_TRUE(m.Log.empty());

  // A button taken off the bar goes from the screen; a new one appears.
  delete m.PrintButton;
  m.PrintButton = nullptr;
  auto* added = new TToolButton(m.Form);
  added->SetParent(m.Classic1);
  added->SetImageIndex(1);
  velmora_qt::Pump();
  QToolButton* addedShown = Shown(added, m.Form);
  ASSERT_NE(addedShown, nullptr);
  EXPECT_EQ(IconCentre(addedShown), 0x008000u);

  // Captions show under the pictures when the bar shows captions.
  m.Modern1->ShowCaptions = true;
  m.Modern1->Invalidate();
  velmora_qt::Pump();
  QToolButton* open3 = Shown(m.OpenButton3, m.Form);
  ASSERT_NE(open3, nullptr);
  EXPECT_EQ(open3->text(), QString("Open"));
  EXPECT_EQ(open3->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(QtToolBarsTest, TheMenuBarShowsEveryItemsStateAndFollowsItsChanges) {
  MainWindow m;
  m.Form->Show();
  velmora_qt::Pump();
  QWidget* window = Window(m.Form);
  QMenuBar* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  auto menuOf = [&](int i) { return bar->actions().value(i) ? bar->actions()[i]->menu() : nullptr; };
  ASSERT_EQ(bar->actions().size(), 3);
  QMenu* file = menuOf(0);
  QMenu* edit = menuOf(1);
  ASSERT_TRUE(file && edit);

  // Shortcut text after a tab, the shortcut itself, pictures, separators,
  // disabled and hidden items.
  QList<QAction*> fa = file->actions();
  ASSERT_EQ(fa.size(), 4);
  EXPECT_EQ(fa[1]->text(), QString("&Save...\tCtrl+S"));
  EXPECT_EQ(fa[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(fa[3]->shortcut(), QKeySequence(Qt::Key_F10));
  EXPECT_TRUE(fa[2]->isSeparator());
  EXPECT_EQ(fa[1]->icon().pixmap(24, 24).toImage().pixel(12, 14) & 0xFFFFFF, 0x008000u);
  QList<QAction*> ea = edit->actions();
  ASSERT_EQ(ea.size(), 2);
  EXPECT_FALSE(ea[1]->isEnabled());

  // Radio items are exclusive checks inside their sub-menu.
  QMenu* style = menuOf(2)->actions().value(0) ? menuOf(2)->actions()[0]->menu() : nullptr;
  ASSERT_NE(style, nullptr);
  QList<QAction*> sa = style->actions();
  ASSERT_EQ(sa.size(), 2);
  EXPECT_TRUE(sa[0]->isChecked());
  EXPECT_FALSE(sa[1]->isChecked());
  ASSERT_NE(sa[0]->actionGroup(), nullptr);
  EXPECT_EQ(sa[0]->actionGroup(), sa[1]->actionGroup());
  EXPECT_TRUE(sa[0]->actionGroup()->isExclusive());

  // A change at any depth (caption, enabled, checked, visible, picture)
  // shows after the next pump, without opening the menu.
  struct Change {
    const char* What;
    std::function<void()> Do;
    std::function<bool()> Shown;
  } changes[] = {
      {"caption", [&] { m.Undo->SetCaption("&Undo Crop"); },
       [&] { return menuOf(1)->actions()[0]->text() == "&Undo Crop\tCtrl+Z"; }},
      {"enabled", [&] { m.Redo->SetEnabled(true); }, [&] { return menuOf(1)->actions()[1]->isEnabled(); }},
      {"visible", [&] { m.Exit->SetVisible(false); }, [&] { return menuOf(0)->actions().size() == 3; }},
      {"checked", [&] { m.Modern->SetChecked(true); },
       [&] {
         QList<QAction*> a = menuOf(2)->actions()[0]->menu()->actions();
         return !a[0]->isChecked() && a[1]->isChecked();
       }},
      {"picture", [&] { m.Open->ImageIndex = 2; },
       [&] { return (menuOf(0)->actions()[0]->icon().pixmap(24, 24).toImage().pixel(12, 14) & 0xFFFFFF) == 0xFF0000u; }},
  };
  for (const Change& c : changes) {
    c.Do();
    velmora_qt::Pump();
    EXPECT_TRUE(c.Shown()) << c.What;
  }

  // Opening a menu runs its item's OnClick once, and the chosen command runs once.
  m.Log.clear();
  file = menuOf(0);
  emit file->aboutToShow();
  EXPECT_EQ(m.Log, std::vector<std::string>{"File"});
  file->actions()[1]->trigger();
  QApplication::processEvents();
  EXPECT_EQ(m.Log, (std::vector<std::string>{"File", "Save..."}));
}

TEST_F(QtToolBarsTest, AShortcutKeyRunsItsItemOnceWithTheMenuBuilt) {
  MainWindow m;
  m.Form->Show();
  velmora_qt::Pump();
  QWidget* view = View(m.Form);
  ASSERT_NE(Window(m.Form)->findChild<QMenuBar*>(), nullptr);
  struct Key {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    std::vector<std::string> Runs;
  } keys[] = {{Qt::Key_S, Qt::ControlModifier, {"File", "Save..."}},
              {Qt::Key_Z, Qt::ControlModifier, {"Edit", "Undo"}},
              {Qt::Key_F10, Qt::NoModifier, {"File", "Exit"}}};
  for (const Key& k : keys) {
    m.Log.clear();
    view->setFocus();
    QTest::keyClick(view, k.Key, k.Mods);
    QApplication::processEvents();
    velmora_qt::Pump();
    // The parent's OnClick first, as if its menu opened, then the item's.
    EXPECT_EQ(m.Log, k.Runs) << k.Runs.back();
  }
}

TEST_F(QtToolBarsTest, APopupHandsBackAnItemChosenInASubMenu) {
  MainWindow m;
  auto* popup = new TPopupMenu(m.Form);
  auto* effects = m.Item(popup->Items(), "Effects");
  m.Item(effects, "Sepia");
  m.Item(effects, "Invert", scCtrl | 'I');
  m.Form->Show();
  velmora_qt::Pump();
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || menu->actions().isEmpty() || !menu->actions()[0]->menu()) return;
    for (QAction* a : menu->actions()[0]->menu()->actions()) offered << a->text();
    menu->actions()[0]->menu()->actions()[1]->trigger();
    menu->close();
  });
  popup->Popup(120, 120);
  velmora_qt::Pump();
  EXPECT_EQ(offered, (QStringList{"Sepia", "Invert\tCtrl+I"}));
  // The parent's OnClick, then the item's, each once.
  EXPECT_EQ(m.Log, (std::vector<std::string>{"Effects", "Invert"}));
}

TEST_F(QtToolBarsTest, TheMainWindowLooksLikeADesktopWindowWithToolbars) {
  MainWindow m;
  m.GridButton->SetDown(true);
  // A windowed control on a bar that stays pixels.
  auto* swatch = new TPanel(m.Form);
  swatch->SetParent(m.Modern1);
  swatch->SetBounds(200, 4, 40, 24);
  swatch->SetColor(clYellow);
  swatch->SetBevelOuter(bvNone);
  m.Form->Show();
  velmora_qt::Pump();
  QWidget* window = Window(m.Form);
  QImage shot = window->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  shot.save(QString(VELMORA_BUILD_DIR) + "/qt_toolbars.png");
  QMenu* file = window->findChild<QMenuBar*>()->actions()[0]->menu();
  file->adjustSize();
  file->grab().save(QString(VELMORA_BUILD_DIR) + "/qt_toolbars_menu.png");
  // The buttons' pictures are on screen where the buttons are.
  QWidget* view = View(m.Form);
  QImage shown = view->grab().toImage();
  QRect r = RectIn(m.SaveButton, m.Form);
  EXPECT_EQ(shown.pixel(r.center().x(), r.center().y() + 2) & 0xFFFFFF, 0x008000u);
  QPoint s = RectIn(swatch, m.Form).center();
  EXPECT_EQ(shown.pixel(s) & 0xFFFFFF, 0xFFFF00u);
}

}  // namespace qt_toolbars_test
