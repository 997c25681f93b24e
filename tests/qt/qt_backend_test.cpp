// The headless forms shown as Qt windows: synthetic Qt input reaches the
// controls through their normal entry points, the shown pixels are the
// painted ones, and the modal gate runs Qt loops and message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QCursor>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QFontDatabase>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "platform/qt/QtPrinters.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/BusyCursor.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/winapi/FontEngine.h"

namespace qt_backend_test {

// A custom-drawn control with both scroll bars: a colour ramp and a frame.
class TRampControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void CreateWnd() override {
    TCustomControl::CreateWnd();
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 200;
    si.nPage = 50;
    si.nPos = 20;
    SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
    SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
  }
  void Paint() override {
    TCanvas* c = Canvas();
    for (int32_t y = 0; y < ClientHeight(); ++y) {
      c->Pen()->SetColor(TColor(RGB(y * 3 % 256, 90, 255 - y * 2 % 256)));
      c->MoveTo(0, y);
      c->LineTo(ClientWidth(), y);
    }
    c->Brush()->SetColor(clYellow);
    c->FrameRect(TRect(4, 4, ClientWidth() - 4, ClientHeight() - 4));
  }
};

class QtBackendTest : public qt_test::QtFixture {
 protected:
  // The centre of a control in the form's client view.
  static QPoint Centre(TControl* c, TCustomForm* form) {
    TPoint s = c->ClientToScreen(TPoint(c->Width() / 2, c->Height() / 2));
    TPoint f = form->ScreenToClient(s);
    return QPoint(f.X, f.Y);
  }
  static QPoint Origin(TControl* c, TCustomForm* form) {
    TPoint f = form->ScreenToClient(c->ClientToScreen(TPoint(0, 0)));
    return QPoint(f.X, f.Y);
  }
  // A dialog of 240 x 120 with one button (Caption) whose modal result is OK.
  static TButton* DialogWithOk(TForm*& Dialog, const std::string& Caption) {
    Dialog = new TForm(Application);
    Dialog->AfterConstruction();
    Dialog->SetBounds(100, 100, 240, 120);
    auto* ok = new TButton(Dialog);
    ok->SetParent(Dialog);
    ok->SetCaption(Caption);
    ok->ModalResult = mrOk;
    ok->SetBounds(20, 40, 80, 26);
    return ok;
  }
  static void Wheel(QWidget* w, QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(0, 0), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }
};

TEST_F(QtBackendTest, AFormOnScreenTakesTheUsersInputAndShowsItsPaintedPixels) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetCaption("Frame settings");
  form->SetBounds(60, 60, 520, 400);

  std::vector<std::string> log;
  auto* menu = new TMainMenu(form);
  auto* file = new TMenuItem(form);
  file->SetCaption("&File");
  auto* save = new TMenuItem(form);
  save->SetCaption("&Save");
  save->SetShortCut(scCtrl | 'S');
  save->OnClick = [&](TObject*) { log.push_back("save"); };
  file->Add(save);
  menu->Items()->Add(file);
  form->SetMenu(menu);
  TImageList menuImages(16, 16);
  {
    TBitmap blue;
    blue.SetSize(16, 16);
    blue.Canvas()->Brush()->SetColor(clBlue);
    blue.Canvas()->FillRect(TRect(0, 0, 16, 16));
    menuImages.Add(&blue, nullptr);
  }
  menu->SetImages(&menuImages);
  save->ImageIndex = 0;

  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption("Apply");
  button->SetBounds(12, 12, 90, 28);
  button->OnClick = [&](TObject*) { log.push_back("click"); };

  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(12, 52, 200, 24);
  edit->OnChange = [&](TObject*) { log.push_back("edit " + edit->Text()); };

  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(csDropDownList);
  combo->SetBounds(12, 88, 200, 24);
  combo->Items()->SetCommaText("Oak,Walnut,Maple");
  combo->OnChange = [&](TObject*) { log.push_back("combo " + combo->Text()); };

  auto* check = new TCheckBox(form);
  check->SetParent(form);
  check->SetCaption("Keep aspect ratio");
  check->SetBounds(12, 124, 200, 20);

  auto* track = new TTrackBar(form);
  track->SetParent(form);
  track->SetBounds(12, 156, 200, 32);
  track->SetPosition(4);

  TImageList images(16, 16);
  for (TColor colour : {clRed, clGreen, clBlue}) {
    TBitmap bmp;
    bmp.SetSize(16, 16);
    bmp.Canvas()->Brush()->SetColor(colour);
    bmp.Canvas()->FillRect(TRect(0, 0, 16, 16));
    images.Add(&bmp, nullptr);
  }
  auto* list = new TListView(form);
  list->SetParent(form);
  list->SetBounds(230, 12, 270, 176);
  list->SetViewStyle(vsList);
  list->SmallImages = &images;
  list->LargeImages = &images;
  for (const char* name : {"Gallery white", "Museum black", "Natural oak"}) {
    TListItem* item = list->Items()->Add();
    item->SetCaption(name);
    item->SetImageIndex(list->Items()->Count() - 1);
  }

  auto* ramp = new TRampControl(form);
  ramp->SetParent(form);
  ramp->SetBounds(12, 200, 488, 120);
  std::vector<int32_t> wheel;
  ramp->OnMouseWheel = [&](TObject*, TShiftState, int32_t delta, TPoint, bool& handled) {
    wheel.push_back(delta);
    handled = true;
  };

  auto* status = new TStatusBar(form);
  status->SetParent(form);
  status->Panels()->Add()->SetText("Ready");
  status->Panels()->Add()->SetText("3 frames");

  form->Show();
  velmora_qt::Pump();
  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  QWidget* window = view->window();
  EXPECT_EQ(window->windowTitle(), QString("Frame settings"));

  // The stock controls are Qt widgets over their rectangles.
  QPushButton* apply = nullptr;
  for (QPushButton* b : view->findChildren<QPushButton*>())
    if (b->text() == "Apply") apply = b;
  auto* lineEdit = view->findChild<QLineEdit*>();
  auto* comboWidget = view->findChild<QComboBox*>();
  auto* checkWidget = view->findChild<QCheckBox*>();
  auto* slider = view->findChild<QSlider*>();
  ASSERT_TRUE(apply && lineEdit && comboWidget && checkWidget && slider);
  EXPECT_EQ(apply->geometry(), QRect(Origin(button, form), QSize(90, 28)));
  EXPECT_EQ(comboWidget->count(), 3);
  EXPECT_EQ(slider->value(), 4);
  // The status bar's panels are labels at the panels' rectangles.
  auto panelTexts = [&] {
    std::vector<QString> texts;
    for (QLabel* l : view->findChildren<QLabel*>())
      if (!l->isHidden()) texts.push_back(l->text());
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  EXPECT_EQ(panelTexts(), (std::vector<QString>{"3 frames", "Ready"}));
  status->Panels()->Items(0)->SetText("Saving");
  velmora_qt::Pump();
  EXPECT_EQ(panelTexts(), (std::vector<QString>{"3 frames", "Saving"}));
  status->Panels()->Items(0)->SetText("Ready");

  // The list view's items with their pictures; a click on one selects it
  // in the control, with OnSelectItem, and the widget shows the selection.
  auto* listWidget = view->findChild<QListWidget*>();
  ASSERT_NE(listWidget, nullptr);
  ASSERT_EQ(listWidget->count(), 3);
  EXPECT_EQ(listWidget->item(1)->text(), QString("Museum black"));
  EXPECT_EQ(listWidget->item(0)->icon().pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFF, 0xFF0000u);
  std::vector<std::string> selections;
  list->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
    selections.push_back(item->Caption() + (selected ? " on" : " off"));
  };
  QTest::mouseClick(listWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                    listWidget->visualItemRect(listWidget->item(1)).center());
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(selections, std::vector<std::string>{"Museum black on"});
  EXPECT_TRUE(listWidget->item(1)->isSelected());
  list->SetItemIndex(2);
  velmora_qt::Pump();
  EXPECT_FALSE(listWidget->item(1)->isSelected());
  EXPECT_TRUE(listWidget->item(2)->isSelected());
  list->OnSelectItem = nullptr;

  // A click on the button fires OnClick once.
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_EQ(log, std::vector<std::string>{"click"});

  // Typing into the edit: one OnChange per keystroke, the state holds the text.
  log.clear();
  QTest::mouseClick(lineEdit, Qt::LeftButton);
  QTest::keyClicks(lineEdit, "Ab1!");
  EXPECT_EQ(log, (std::vector<std::string>{"edit A", "edit Ab", "edit Ab1", "edit Ab1!"}));
  EXPECT_EQ(edit->Text(), "Ab1!");
  EXPECT_EQ(lineEdit->text(), QString("Ab1!"));
  EXPECT_EQ(lineEdit->cursorPosition(), 4);
  EXPECT_TRUE(lineEdit->hasFocus() || !window->isActiveWindow());

  // Choosing in the combo fires OnChange once, by key and by the drop-down list.
  log.clear();
  combo->SetFocus();
  velmora_qt::Pump();
  QTest::keyClick(comboWidget, Qt::Key_Down);
  EXPECT_EQ(log, std::vector<std::string>{"combo Oak"});
  EXPECT_EQ(comboWidget->currentIndex(), 0);
  log.clear();
  emit comboWidget->activated(2);
  EXPECT_EQ(log, std::vector<std::string>{"combo Maple"});
  EXPECT_EQ(combo->ItemIndex(), 2);

  // The menu shortcut runs its item, and the menu bar shows the menu.
  log.clear();
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(log, std::vector<std::string>{"save"});
  QMenuBar* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), QString("&File"));
  // Opening the menu builds its items: shortcut text and the item's image.
  QMenu* fileMenu = bar->actions()[0]->menu();
  ASSERT_NE(fileMenu, nullptr);
  emit fileMenu->aboutToShow();
  ASSERT_EQ(fileMenu->actions().size(), 1);
  EXPECT_EQ(fileMenu->actions()[0]->text(), QString("&Save\tCtrl+S"));
  QImage icon = fileMenu->actions()[0]->icon().pixmap(16, 16).toImage();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixel(8, 8) & 0xFFFFFF, 0x0000FFu);

  // A wheel notch reaches OnMouseWheel with 120; half notches add up to one.
  ramp->SetFocus();
  velmora_qt::Pump();
  Wheel(view, Centre(ramp, form), 120);
  Wheel(view, Centre(ramp, form), 60);
  EXPECT_EQ(wheel, std::vector<int32_t>{120});
  Wheel(view, Centre(ramp, form), 60);
  EXPECT_EQ(wheel, (std::vector<int32_t>{120, 120}));

  // The custom control's grabbed pixels are the ones it painted, scroll bars included.
  velmora_qt::Pump();
  QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int w = 0, h = 0;
  const uint32_t* painted = GetWindowPixels(ramp->Handle(), &w, &h);
  ASSERT_NE(painted, nullptr);
  ASSERT_EQ(w, ramp->Width());
  QPoint at = Origin(ramp, form);
  RECT wr;
  GetWindowRect(ramp->Handle(), &wr);
  TPoint wo = form->ScreenToClient(TPoint(wr.Left, wr.Top));
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((shown.pixel(wo.X + x, wo.Y + y) & 0xFFFFFF) != (painted[y * w + x] & 0xFFFFFF)) ++mismatches;
  EXPECT_EQ(mismatches, 0);
  (void)at;

  // The screenshot of the whole window, for a person to look at.
  window->grab().save(QString(VELMORA_BUILD_DIR) + "/qt_form.png");
}

TEST_F(QtBackendTest, AModalDialogClosesThroughItsDefaultButtonOnEnter) {
  CreateApplication();
  TForm* dialog = nullptr;
  TButton* ok = DialogWithOk(dialog, "OK");
  dialog->SetCaption("Confirm");
  ok->SetDefault(true);
  auto* edit = new TEdit(dialog);
  edit->SetParent(dialog);
  edit->SetBounds(20, 8, 160, 24);
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  bool pressed = false;
  QTimer::singleShot(0, [&] {
    QWidget* view = View(dialog);
    if (!view) return;
    auto* field = view->findChild<QLineEdit*>();
    pressed = field && view->window()->windowModality() == Qt::ApplicationModal;
    if (field) QTest::keyClick(field, Qt::Key_Return);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(clicks, 1);
}

TEST_F(QtBackendTest, ClickingAButtonThatClosesItsFormIsSafe) {
  CreateApplication();
  TForm* dialog = nullptr;
  DialogWithOk(dialog, "OK");
  QTimer::singleShot(0, [&] {
    QWidget* view = View(dialog);
    auto* button = view ? view->findChild<QPushButton*>() : nullptr;
    if (button) QTest::mouseClick(button, Qt::LeftButton);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  delete dialog;

  // A shown form whose button closes it: its window goes away in the pump
  // that runs while the click is still being handled.
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(100, 100, 240, 120);
  auto* close = new TButton(form);
  close->SetParent(form);
  close->SetCaption("Close");
  close->SetBounds(20, 40, 80, 26);
  close->OnClick = [&](TObject*) { form->Close(); };
  form->Show();
  velmora_qt::Pump();
  auto* button = View(form)->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  QPointer<QWidget> window = View(form)->window();
  QTest::mouseClick(button, Qt::LeftButton);
  velmora_qt::Pump();
  EXPECT_FALSE(form->Visible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

// A modal form whose OK button asks a question and, on No, takes its
// result back stays open for another try (Print Layout asking before it
// replaces a file; an error shown while OK is pressed): the pumps that run
// while the box is up see the result for a moment, and the form's own loop
// goes on once it is taken back.
TEST_F(QtBackendTest, AFormThatTakesItsResultBackWhileABoxIsUpStaysOpen) {
  CreateApplication();
  TForm* dialog = nullptr;
  TButton* ok = DialogWithOk(dialog, "Print");
  int asked = 0;
  ok->OnClick = [&](TObject*) {
    ++asked;
    if (Application->MessageBox("page.pdf already exists.\nDo you want to replace it?", "Print", MB_YESNO) != IDYES)
      dialog->ModalResult = mrNone;
  };
  // One timer presses Print (twice at most, while the form shows and no box
  // is up); another answers the boxes: No, then Yes.
  int presses = 0, answered = 0;
  bool shownAfterNo = false;
  QTimer press, answer;
  QObject::connect(&press, &QTimer::timeout, [&] {
    QWidget* view = View(dialog);
    if (presses >= 2 || !view || !view->isVisible() || QApplication::activeModalWidget() != view->window()) return;
    if (presses == 1) shownAfterNo = true;
    ++presses;
    if (auto* button = view->findChild<QPushButton*>()) QTest::mouseClick(button, Qt::LeftButton);
  });
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // The program's own work goes on while the box is up (a repaint, a
    // timer), each turn of it a pump.
    dialog->Invalidate();
    velmora_qt::Pump();
    box->button(answered++ == 0 ? QMessageBox::No : QMessageBox::Yes)->click();
  });
  press.start(10);
  answer.start(10);
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(answered, 2);
  EXPECT_TRUE(shownAfterNo) << "No kept the form up";
}

TEST_F(QtBackendTest, MessageBoxesShowTheFrameworksButtonSets) {
  CreateApplication();
  struct Case {
    UINT Flags;
    QMessageBox::StandardButton Press;
    int Want;
    std::vector<QString> Buttons;
  } cases[] = {
      {MB_YESNOCANCEL, QMessageBox::No, IDNO, {"Yes", "No", "Cancel"}},
      {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL, {"OK", "Cancel"}},
      {MB_ABORTRETRYIGNORE, QMessageBox::Retry, IDRETRY, {"Abort", "Retry", "Ignore"}},
      {MB_OK, QMessageBox::Ok, IDOK, {"OK"}},
  };
  for (const Case& c : cases) {
    std::vector<QString> seen;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      for (QAbstractButton* b : box->buttons()) seen.push_back(box->standardButton(b) == QMessageBox::NoButton
                                                                   ? QString()
                                                                   : b->text().remove('&'));
      box->button(c.Press)->click();
    });
    EXPECT_EQ(Application->MessageBox("Save the frame?", "Velmora", c.Flags), c.Want) << c.Flags;
    std::sort(seen.begin(), seen.end());
    std::vector<QString> want = c.Buttons;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want) << c.Flags;
  }
}

// With no window active (at start-up, or on a display without a window
// manager) a box still belongs to the main form, so it opens above it; also
// when it is asked for as the form is first shown, before Qt has its window.
TEST_F(QtBackendTest, ABoxShownWhileNoWindowIsActiveBelongsToTheMainForm) {
  CreateApplication();
  TForm* main = nullptr;
  Application->CreateForm(main);
  main->SetBounds(10, 10, 300, 200);
  main->Show();
  QApplication::setActiveWindow(nullptr);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  QWidget* owner = reinterpret_cast<QWidget*>(1);
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(Application->MessageBox("Unknown picture file extension (.tif)", "Velmora", MB_OK | MB_ICONHAND), IDOK);
  ASSERT_NE(View(main), nullptr);
  EXPECT_EQ(owner, View(main)->window());
}

}  // namespace qt_backend_test

namespace qt_backend_test {

// Qt's loop runs the queue: work queued from another thread and a timer on
// the application clock both arrive without polling, and Terminate ends it.
TEST_F(QtBackendTest, TheApplicationLoopRunsQueuedWorkAndTimersUntilTerminate) {
  CreateApplication();
  TForm* main = nullptr;
  Application->CreateForm(main);
  main->SetBounds(10, 10, 200, 100);
  std::vector<std::string> log;
  auto* timer = new TTimer(main);
  timer->SetInterval(30);
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    log.push_back("timer");
    std::thread([&] {
      TThread::Queue(nullptr, [&] {
        log.push_back("queued");
        Application->Terminate();
      });
    }).detach();
  };
  timer->SetEnabled(true);
  // A watchdog so a lost wake-up fails the test instead of hanging it. It
  // lives with the test's frame: unfired, it goes with it, and never writes
  // into a frame that has gone while a later test runs the event loop.
  bool timedOut = false;
  QObject watchdog;
  QTimer::singleShot(5000, &watchdog, [&] {
    timedOut = true;
    Application->Terminate();
    velmora_qt::Pump();
  });
  Application->Run();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(log, (std::vector<std::string>{"timer", "queued"}));
  EXPECT_TRUE(main->Visible());
}

// Closing the Qt window asks the form: OnCloseQuery may keep it open.
TEST_F(QtBackendTest, ClosingTheWindowGoesThroughTheForm) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(10, 10, 200, 100);
  bool allow = false;
  std::vector<std::string> log;
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    log.push_back("query");
    canClose = allow;
  };
  form->OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };
  form->Show();
  velmora_qt::Pump();
  QWidget* window = static_cast<QWidget*>(velmora_qt::WindowWidget(form->Handle()));
  ASSERT_NE(window, nullptr);
  // Moving the Qt window moves the form: its client area stays where the
  // Qt window shows it.
  window->move(window->pos() + QPoint(30, 40));
  QWidget* view = View(form);
  TPoint client = form->ClientToScreen(TPoint(0, 0));
  EXPECT_EQ(QPoint(client.X, client.Y), view->mapToGlobal(QPoint(0, 0)));

  window->close();
  EXPECT_EQ(log, std::vector<std::string>{"query"});
  EXPECT_TRUE(window->isVisible());
  allow = true;
  window->close();
  EXPECT_EQ(log, (std::vector<std::string>{"query", "query", "close"}));
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(velmora_qt::WindowWidget(form->Handle()), nullptr);
}

}  // namespace qt_backend_test

namespace qt_backend_test {

// Answers the next modal Qt dialog of type T as a person would.
template <class T>
void AnswerNext(std::function<void(T*)> act, bool* seen) {
  QTimer::singleShot(0, [act, seen] {
    auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dlg) return;
    *seen = true;
    act(dlg);
  });
}

TEST_F(QtBackendTest, CommonDialogsAreQtsAndFillTheFrameworksDialog) {
  CreateApplication();
  std::string dir = std::string(VELMORA_BUILD_DIR) + "/qt_dialog_files";
  QDir().mkpath(QString::fromStdString(dir));
  for (const char* name : {"a.png", "b.jpg"}) {
    QFile f(QString::fromStdString(dir + "/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  // Open: the filter list translated, the user's filter and file come back.
  TOpenDialog open(nullptr);
  open.Filter = "PNG pictures|*.png|JPEG pictures|*.jpg;*.jpeg";
  open.InitialDir = dir;
  int typeChanges = 0;
  open.OnTypeChange = [&](TObject*) { ++typeChanges; };
  bool seen = false;
  QStringList filters;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    d->selectNameFilter(filters.value(1));
    d->selectFile(QString::fromStdString(dir + "/b.jpg"));
    static_cast<QDialog*>(d)->accept();
  }, &seen);
  EXPECT_TRUE(open.Execute());
  EXPECT_TRUE(seen);
  EXPECT_EQ(filters, (QStringList{"PNG pictures (*.png)", "JPEG pictures (*.jpg *.jpeg)"}));
  EXPECT_EQ(open.FileName, dir + "/b.jpg");
  EXPECT_EQ(open.FilterIndex, 2);
  EXPECT_GE(typeChanges, 1);

  // Cancelling keeps the old choice.
  AnswerNext<QFileDialog>([](QFileDialog* d) { d->reject(); }, &seen);
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, dir + "/b.jpg");

  // Colour: the framework's BGR colour in and out.
  TColorDialog colour(nullptr);
  colour.Color = TColor(RGB(10, 20, 30));
  QColor start;
  AnswerNext<QColorDialog>([&](QColorDialog* d) {
    start = d->currentColor();
    d->setCurrentColor(QColor(200, 100, 50));
    d->accept();
  }, &seen);
  EXPECT_TRUE(colour.Execute());
  EXPECT_EQ(start, QColor(10, 20, 30));
  EXPECT_EQ(colour.Color, TColor(RGB(200, 100, 50)));

  // Input query.
  std::string value = "Oak";
  AnswerNext<QInputDialog>([](QInputDialog* d) {
    d->setTextValue("Walnut");
    d->accept();
  }, &seen);
  EXPECT_TRUE(InputQuery("Frame", "Wood:", value));
  EXPECT_EQ(value, "Walnut");

  // A message dialog with the framework's own buttons.
  QStringList captions;
  AnswerNext<QMessageBox>([&](QMessageBox* box) {
    for (QAbstractButton* b : box->buttons()) captions << b->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text().remove('&') == QString::fromStdString(StripHotkey(ButtonCaption(mbYesToAll)))) b->click();
  }, &seen);
  EXPECT_EQ(MessageDlg("Replace every frame?", mtConfirmation, mbYesAllNoAllCancel, 0), mrYesToAll);
  EXPECT_EQ(captions.size(), 5);
}

}  // namespace qt_backend_test

namespace qt_backend_test {

TEST_F(QtBackendTest, FileDialogFiltersNameTheirPatternsOnceAndTheColumnsHaveRoom) {
  CreateApplication();
  TSaveDialog save(nullptr);
  // Descriptions that carry their pattern, one that does not, and a mask
  // with blanks around its parts.
  save.Filter = "Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg;*.jpeg;*.jpe|PNG Image|*.png|Any ( * )| *.x ; *.y ";
  bool seen = false;
  QStringList filters;
  QHeaderView::ResizeMode nameMode = QHeaderView::Interactive;
  QSize size;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    size = d->size();
    if (auto* tree = d->findChild<QTreeView*>("treeView")) nameMode = tree->header()->sectionResizeMode(0);
    d->reject();
  }, &seen);
  EXPECT_FALSE(save.Execute());
  ASSERT_TRUE(seen);
  EXPECT_EQ(filters, (QStringList{"Bitmaps (*.bmp)", "JPEG Image File (*.jpg *.jpeg *.jpe)", "PNG Image (*.png)",
                                  "Any (*.x *.y)"}));
  EXPECT_EQ(nameMode, QHeaderView::Stretch) << "the name column takes the room the others leave";
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_GE(size.width(), std::min(800, screen.width() * 9 / 10));
}

TEST_F(QtBackendTest, UnderTheHourglassWhatTheProgramDrawsIsShownWithoutATurnOfQtsLoop) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(40, 40, 400, 200);
  auto* status = new TStatusBar(form);
  status->SetParent(form);
  status->Panels()->Add()->SetText("Ready");
  form->Show();
  velmora_qt::Pump();
  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  auto shown = [&] {
    for (QLabel* l : view->findChildren<QLabel*>())
      if (!l->isHidden()) return l->text();
    return QString();
  };
  ASSERT_EQ(shown(), QString("Ready"));
  // A progress text while the program works: no pump runs until it ends.
  {
    TBusyCursor busy;
    status->Panels()->Items(0)->SetText("Saving photo.png 40%");
    status->Update();
    EXPECT_EQ(shown(), QString("Saving photo.png 40%"));
  }
  // Without the hourglass the screen follows at the next turn, as before.
  status->Panels()->Items(0)->SetText("Done");
  status->Update();
  velmora_qt::Pump();
  EXPECT_EQ(shown(), QString("Done"));
}

TEST_F(QtBackendTest, TheApplicationsCursorIsQtsOverrideCursorAtOnce) {
  CreateApplication();
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    TBusyCursor busy;
    // No event loop turn in between: the program is still at work.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen->SetCursor(crHandPoint);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    Screen->SetCursor(crHourGlass);
  }
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "no override cursor is left behind";
  // One the backend found already set when it started is shown as well.
  velmora_qt::StopBackend();
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  static int argc = 1;
  static char name[] = "test_qt";
  static char* argv[] = {name, nullptr};
  std::string error;
  ASSERT_TRUE(velmora_qt::StartBackend(argc, argv, error)) << error;
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace qt_backend_test

namespace qt_backend_test {

TEST_F(QtBackendTest, PopupMenusChooseTheirItemThroughQt) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  auto* popup = new TPopupMenu(form);
  std::vector<std::string> log;
  for (const char* caption : {"Cut", "-", "Paste"}) {
    auto* item = new TMenuItem(form);
    item->SetCaption(caption);
    item->OnClick = [&log, caption](TObject*) { log.push_back(caption); };
    popup->Items()->Add(item);
  }
  popup->Items()->Items(0)->SetEnabled(false);
  QStringList shown;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) shown << (a->isSeparator() ? "-" : a->isEnabled() ? a->text() : "(" + a->text() + ")");
    menu->actions().back()->trigger();
    menu->close();
  });
  popup->Popup(40, 40);
  velmora_qt::Pump();
  EXPECT_EQ(shown, (QStringList{"(Cut)", "-", "Paste"}));
  EXPECT_EQ(log, std::vector<std::string>{"Paste"});
}

TEST_F(QtBackendTest, TheWindowIconShowsTheIconPixelsGiven) {
  // Four by three, blue-green-red-alpha words as an icon's pixels are.
  std::vector<uint32_t> px(4 * 3, 0xFF102030u);
  px[0] = 0x00000000u;
  px[4 * 2 + 3] = 0xFFFF0000u;
  velmora_qt::AddWindowIcon(4, 3, px);
  // Too few pixels for the size adds nothing.
  velmora_qt::AddWindowIcon(9, 9, px);
  const auto sizes = velmora_qt::WindowIconSizes();
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::make_pair(4, 3)), sizes.end());
  EXPECT_EQ(std::find(sizes.begin(), sizes.end(), std::make_pair(9, 9)), sizes.end());
  const QImage shown =
      QApplication::windowIcon().pixmap(QSize(4, 3)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shown.size(), QSize(4, 3));
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  EXPECT_EQ(shown.pixel(1, 0), 0xFF102030u);
  EXPECT_EQ(shown.pixel(3, 2), 0xFFFF0000u);
}

TEST(QtDisplay, WithoutADisplayTheReasonIsOneLine) {
  struct Var {
    const char* Name;
    std::string Saved;
    bool Had;
  } vars[] = {{"QT_QPA_PLATFORM", "", false}, {"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
  for (Var& v : vars) {
    const char* s = getenv(v.Name);
    v.Had = s != nullptr;
    if (s) v.Saved = s;
    unsetenv(v.Name);
  }
  std::string none = velmora_qt::DisplayProblem();
  setenv("DISPLAY", ":987", 1);
  std::string deadX = velmora_qt::DisplayProblem();
  setenv("DISPLAY", "remote.example:0", 1);
  std::string remoteX = velmora_qt::DisplayProblem();
  unsetenv("DISPLAY");
  setenv("WAYLAND_DISPLAY", "no-such-wayland-socket", 1);
  std::string deadWayland = velmora_qt::DisplayProblem();
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string offscreen = velmora_qt::DisplayProblem();
  for (Var& v : vars) {
    if (v.Had)
      setenv(v.Name, v.Saved.c_str(), 1);
    else
      unsetenv(v.Name);
  }
  EXPECT_NE(none.find("No display"), std::string::npos);
  EXPECT_EQ(none.find('\n'), std::string::npos);
  EXPECT_EQ(offscreen, "");
  EXPECT_EQ(deadX, "No display: the X server of DISPLAY=:987 is not running.");
  EXPECT_EQ(remoteX, "");
  EXPECT_NE(deadWayland.find("No display"), std::string::npos);
}

TEST(QtPrinter, APdfDeviceWritesEveryPageAndRefusesBadPages) {
  std::string path = std::string(VELMORA_BUILD_DIR) + "/qt_printer_test.pdf";
  std::remove(path.c_str());
  velmora_qt::QtPrinterDevice device("Test", path);
  device.StartJob("Two pages", 1);
  for (int page = 0; page < 2; ++page) {
    TPrintedPage p;
    p.Width = 85;
    p.Height = 110;
    p.Resolution = 10;
    p.Rgb.assign(size_t(p.Width) * p.Height * 3, uint8_t(page * 200));
    device.AddPage(std::move(p));
  }
  TPrintedPage bad;
  bad.Width = 10;
  bad.Height = 10;
  bad.Rgb.resize(12);
  EXPECT_THROW(device.AddPage(std::move(bad)), EPrinter);
  device.EndJob();
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray pdf = f.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 2) << pdf.left(200).toStdString();
}

}  // namespace qt_backend_test

namespace qt_backend_test {

TEST_F(QtBackendTest, TheClipboardIsTheSystemsBothWays) {
  CreateApplication();
  QClipboard* system = QGuiApplication::clipboard();
  UINT frameFormat = RegisterClipboardFormat("Velmora Frame");

  // Ours to the system's: text (through Windows-1252 and back) and a registered format.
  Clipboard()->Open();
  Clipboard()->Clear();
  Clipboard()->SetAsText("Caf\xC3\xA9 frame");
  Clipboard()->SetAsBytes(frameFormat, {1, 2, 3});
  Clipboard()->Close();
  velmora_qt::Pump();
  EXPECT_EQ(system->text(), QString::fromUtf8("Caf\xC3\xA9 frame"));
  ASSERT_NE(system->mimeData(), nullptr);
  EXPECT_EQ(system->mimeData()->data("application/x-velmora-format-Velmora Frame"), QByteArray("\x01\x02\x03"));

  // The system's to ours: text replaces everything.
  system->setText("Walnut");
  EXPECT_EQ(Clipboard()->AsText(), "Walnut");
  EXPECT_TRUE(Clipboard()->GetAsBytes(frameFormat).empty());

  // Pictures both ways.
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor(200, 10, 20));
  image.setPixel(2, 1, qRgb(1, 2, 3));
  system->setImage(image);
  TBitmap bmp;
  Clipboard()->AssignTo(&bmp);
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), TColor(RGB(200, 10, 20)));
  EXPECT_EQ(bmp.Canvas()->Pixels(2, 1), TColor(RGB(1, 2, 3)));

  bmp.Canvas()->SetPixels(0, 0, TColor(RGB(9, 8, 7)));
  Clipboard()->Assign(&bmp);
  velmora_qt::Pump();
  QImage back = system->image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0x090807u);
  EXPECT_EQ(back.pixel(2, 1) & 0xFFFFFF, 0x010203u);
}

}  // namespace qt_backend_test

namespace qt_backend_test {

// A failing menu command reaches the application, not Qt's event loop.
TEST_F(QtBackendTest, AnExceptionInAMenuCommandReachesTheApplication) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  auto* menu = new TMainMenu(form);
  auto* item = new TMenuItem(form);
  item->SetCaption("Print");
  item->OnClick = [](TObject*) { throw EPrinter("No paper"); };
  menu->Items()->Add(item);
  form->SetMenu(menu);
  std::vector<std::string> errors;
  Application->OnException = [&](TObject*, const Exception& e) { errors.push_back(e.Message); };
  form->Show();
  velmora_qt::Pump();
  auto* window = static_cast<QWidget*>(velmora_qt::WindowWidget(form->Handle()));
  ASSERT_NE(window, nullptr);
  QMenuBar* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  bar->actions()[0]->trigger();
  EXPECT_EQ(errors, std::vector<std::string>{"No paper"});

  // An item freed before the menu bar caught up does nothing when chosen.
  QAction* stale = bar->actions()[0];
  menu->Items()->Delete(0);
  stale->trigger();
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace qt_backend_test

namespace qt_backend_test {

// The pointer over a control: its cursor on the Qt window, enter and leave.
TEST_F(QtBackendTest, ThePointerBringsTheControlsCursorAndEnterLeave) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBorderStyle(bsDialog);
  form->SetBounds(20, 20, 300, 200);
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 120, 24);
  auto* panel = new TButton(form);
  panel->SetParent(form);
  panel->SetBounds(10, 60, 120, 30);
  panel->SetCursor(crHandPoint);
  std::vector<std::string> log;
  // Entering and leaving the control shows and clears its hint.
  panel->SetHint("Apply|Applies the frame");
  Application->OnHint = [&](TObject*) { log.push_back(Application->Hint()); };
  form->Show();
  velmora_qt::Pump();
  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->window()->windowFlags().testFlag(Qt::Dialog));
  EXPECT_EQ(view->window()->minimumSize(), view->window()->maximumSize());

  // The cursor shown is the one of the widget under the pointer: the
  // control's own widget where it has one.
  auto cursorAt = [&](QPoint p) {
    QWidget* under = view->childAt(p);
    return (under ? under : view)->cursor().shape();
  };
  QTest::mouseMove(view, Centre(edit, form));
  EXPECT_EQ(cursorAt(Centre(edit, form)), Qt::IBeamCursor);
  QTest::mouseMove(view, Centre(panel, form));
  EXPECT_EQ(cursorAt(Centre(panel, form)), Qt::PointingHandCursor);
  QTest::mouseMove(view, QPoint(250, 150));
  EXPECT_EQ(log, (std::vector<std::string>{"Applies the frame", ""}));
}

TEST_F(QtBackendTest, StockControlWidgetsFollowChangesMadeInCode) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(40, 40, 320, 240);
  auto* check = new TCheckBox(form);
  check->SetParent(form);
  check->SetCaption("Mat");
  check->SetBounds(10, 10, 120, 20);
  auto* track = new TTrackBar(form);
  track->SetParent(form);
  track->SetBounds(10, 40, 200, 32);
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(10, 80, 160, 24);
  edit->Font()->SetName("Courier New");
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption("Go");
  button->SetBounds(10, 120, 80, 26);
  std::vector<std::string> log;
  check->OnClick = [&](TObject*) { log.push_back(check->Checked() ? "checked" : "unchecked"); };
  track->OnChange = [&](TObject*) { log.push_back("track " + std::to_string(track->Position())); };
  form->Show();
  velmora_qt::Pump();
  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  auto* box = view->findChild<QCheckBox*>();
  auto* slider = view->findChild<QSlider*>();
  auto* field = view->findChild<QLineEdit*>();
  auto* go = view->findChild<QPushButton*>();
  ASSERT_TRUE(box && slider && field && go);

  // The user's input goes through the control: a click toggles it and runs OnClick.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(check->Checked());
  EXPECT_TRUE(box->isChecked());
  // Dragging the slider moves the position, with OnChange.
  slider->setValue(7);
  EXPECT_EQ(track->Position(), 7);
  EXPECT_EQ(log, (std::vector<std::string>{"checked", "track 7"}));
  // Keys on a widget reach its control: Space toggles the box back.
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_FALSE(check->Checked());
  // Tab in the box moves the layer's focus on; the key's release, still
  // sent to the box, leaves it there.
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_TRUE(track->Focused());
  EXPECT_EQ(view->focusWidget(), slider);
  // Qt's focus follows focus moved in code.
  edit->SetFocus();
  velmora_qt::Pump();
  EXPECT_EQ(view->focusWidget(), field);

  // Radio buttons: a click checks one and the control unchecks its sibling.
  auto* square = new TRadioButton(form);
  square->SetParent(form);
  square->SetCaption("Square");
  square->SetBounds(180, 10, 100, 20);
  square->SetChecked(true);
  auto* round = new TRadioButton(form);
  round->SetParent(form);
  round->SetCaption("Round");
  round->SetBounds(180, 40, 100, 20);
  velmora_qt::Pump();
  QRadioButton* squareWidget = nullptr;
  QRadioButton* roundWidget = nullptr;
  for (QRadioButton* r : view->findChildren<QRadioButton*>())
    (r->text() == "Square" ? squareWidget : roundWidget) = r;
  ASSERT_TRUE(squareWidget && roundWidget);
  EXPECT_TRUE(squareWidget->isChecked());
  QTest::mouseClick(roundWidget, Qt::LeftButton);
  EXPECT_TRUE(round->Checked());
  EXPECT_FALSE(square->Checked());
  EXPECT_TRUE(roundWidget->isChecked());
  EXPECT_FALSE(squareWidget->isChecked());

  // A drop-down combo's text field: typing edits the control's text, one
  // OnChange per key, and a pick from the list replaces it.
  auto* wood = new TComboBox(form);
  wood->SetParent(form);
  wood->SetBounds(180, 80, 120, 24);
  wood->Items()->SetCommaText("Oak,Walnut");
  std::vector<std::string> texts;
  wood->OnChange = [&](TObject*) { texts.push_back(wood->Text()); };
  velmora_qt::Pump();
  auto* woodWidget = view->findChild<QComboBox*>();
  ASSERT_NE(woodWidget, nullptr);
  ASSERT_TRUE(woodWidget->isEditable());
  QTest::mouseClick(woodWidget->lineEdit(), Qt::LeftButton);
  QTest::keyClicks(woodWidget->lineEdit(), "Ash");
  EXPECT_EQ(texts, (std::vector<std::string>{"A", "As", "Ash"}));
  EXPECT_EQ(woodWidget->currentText(), QString("Ash"));
  // The caret is the control's: set in code it shows in the field, placed
  // in the field (as a click does) typing goes there.
  wood->SetSelStart(1);
  velmora_qt::Pump();
  EXPECT_EQ(woodWidget->lineEdit()->cursorPosition(), 1);
  woodWidget->lineEdit()->setCursorPosition(2);
  EXPECT_EQ(wood->SelStart(), 2);
  QTest::keyClicks(woodWidget->lineEdit(), "p");
  velmora_qt::Pump();
  EXPECT_EQ(texts.back(), "Asph");
  EXPECT_EQ(woodWidget->currentText(), QString("Asph"));
  EXPECT_EQ(woodWidget->lineEdit()->cursorPosition(), 3);
  texts.clear();
  emit woodWidget->activated(1);
  EXPECT_EQ(wood->Text(), "Walnut");
  EXPECT_EQ(woodWidget->currentText(), QString("Walnut"));
  // Editing an item's text into no item keeps the caret where it was.
  wood->SetSelStart(3);
  velmora_qt::Pump();
  QTest::keyClick(woodWidget->lineEdit(), Qt::Key_Backspace);
  velmora_qt::Pump();
  EXPECT_EQ(wood->Text(), "Wanut");
  EXPECT_EQ(wood->SelStart(), 2);
  EXPECT_EQ(woodWidget->lineEdit()->cursorPosition(), 2);

  // Changes in code reach the widgets after a pump, and the widgets' own
  // signals do not feed them back as user input.
  log.clear();
  check->SetChecked(true);
  check->SetChecked(false);
  track->SetPosition(2);
  track->SetMax(20);
  edit->SetText("Walnut");
  edit->SetSelStart(1);
  edit->SetSelLength(3);
  edit->Font()->SetColor(clRed);
  button->SetCaption("Stop");
  button->SetEnabled(false);
  log.clear();
  velmora_qt::Pump();
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(slider->value(), 2);
  EXPECT_EQ(slider->maximum(), 20);
  EXPECT_EQ(field->text(), QString("Walnut"));
  EXPECT_EQ(field->selectedText(), QString("aln"));
  EXPECT_EQ(field->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(go->text(), QString("Stop"));
  EXPECT_FALSE(go->isEnabled());
  EXPECT_TRUE(log.empty());

  // The edit uses the font file the drawing layer picks for its face.
  FontEngine::ResolvedFace face = FontEngine::ResolveFace("Courier New", 400, false, 0);
  QStringList families = QFontDatabase::applicationFontFamilies(
      QFontDatabase::addApplicationFont(QString::fromStdString(face.File)));
  ASSERT_FALSE(families.isEmpty());
  EXPECT_EQ(field->font().family(), families.front());

  // A hidden control hides its widget; a freed one takes its widget away.
  button->SetVisible(false);
  velmora_qt::Pump();
  EXPECT_FALSE(go->isVisible());
  QPointer<QCheckBox> gone(box);
  delete check;
  velmora_qt::Pump();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(view->findChildren<QCheckBox*>().size(), 0);
}

}  // namespace qt_backend_test

namespace qt_backend_test {

// A custom-drawn control filled with one colour.
class TSolid : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  TColor Fill = clRed;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(ClientRect());
  }
};

// Counts the view's paint events and the area they covered.
class PaintLog : public QObject {
 public:
  int Count = 0;
  QRegion Area;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++Count;
      Area += static_cast<QPaintEvent*>(e)->region();
    }
    return false;
  }
  void Clear() {
    Count = 0;
    Area = QRegion();
  }
};

// Only what changed is repainted, and what reaches the screen (the window's
// backing store, not a fresh render) follows every kind of change.
TEST_F(QtBackendTest, OnlyWhatChangedIsRepaintedAndTheScreenFollows) {
  CreateApplication();
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(40, 40, 300, 200);
  form->SetColor(clWhite);
  auto* a = new TSolid(form);
  a->SetParent(form);
  a->SetBounds(10, 10, 40, 30);
  auto* b = new TSolid(form);
  b->SetParent(form);
  b->SetBounds(100, 10, 40, 30);
  b->Fill = clBlue;
  form->Show();
  velmora_qt::Pump();
  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  QWidget* window = view->window();
  auto settle = [] {
    velmora_qt::Pump();
    QApplication::processEvents();
    QApplication::processEvents();
  };
  settle();
  // The colour the screen shows at a point of the view.
  auto screenAt = [&](int x, int y) {
    QPoint p = view->mapTo(window, QPoint(x, y));
    QImage img = window->screen()->grabWindow(window->winId(), p.x(), p.y(), 1, 1).toImage();
    return img.isNull() ? 0u : img.pixel(0, 0) & 0xFFFFFFu;
  };
  ASSERT_EQ(screenAt(20, 20), 0xFF0000u);
  EXPECT_EQ(screenAt(110, 20), 0x0000FFu);
  PaintLog paints;
  view->installEventFilter(&paints);

  // Moving the pointer over the form draws nothing, so nothing is repainted.
  for (int x = 5; x < 200; x += 15) QTest::mouseMove(view, QPoint(x, 60));
  settle();
  EXPECT_EQ(paints.Count, 0);

  // An invalidated control is repainted, and only its rectangle.
  a->Fill = clLime;
  a->Invalidate();
  settle();
  EXPECT_EQ(paints.Area.boundingRect(), QRect(10, 10, 40, 30));
  EXPECT_EQ(screenAt(20, 20), 0x00FF00u);
  EXPECT_EQ(screenAt(110, 20), 0x0000FFu);

  // Drawing on a control's canvas outside its paint shows too.
  b->Canvas()->Brush()->SetColor(clYellow);
  b->Canvas()->FillRect(TRect(0, 0, 10, 10));
  settle();
  EXPECT_EQ(screenAt(102, 12), 0xFFFF00u);

  // A moved control shows at its new place and uncovers the form.
  paints.Clear();
  b->SetBounds(100, 100, 40, 30);
  settle();
  EXPECT_EQ(screenAt(130, 20), 0xFFFFFFu);
  EXPECT_EQ(screenAt(130, 110), 0x0000FFu);
  EXPECT_FALSE(paints.Area.contains(QPoint(250, 180)));

  // Hiding, showing and freeing controls.
  a->SetVisible(false);
  settle();
  EXPECT_EQ(screenAt(20, 20), 0xFFFFFFu);
  a->SetVisible(true);
  settle();
  EXPECT_EQ(screenAt(20, 20), 0x00FF00u);
  delete b;
  settle();
  EXPECT_EQ(screenAt(130, 110), 0xFFFFFFu);
  view->removeEventFilter(&paints);
}

TEST_F(QtBackendTest, TheOverrideCursorIsReportedLineByLineAlsoWhenWorkEndsInAnException) {
  CreateApplication();
  const std::string path =
      QDir::temp().filePath(QString("velmora_cursor_%1.txt").arg(QCoreApplication::applicationPid())).toStdString();
  std::remove(path.c_str());
  velmora_qt::ReportOverrideCursor(path);
  {
    TBusyCursor busy;
  }
  try {
    TBusyCursor busy;
    throw std::runtime_error("the work fails");
  } catch (const std::runtime_error&) {
  }
  velmora_qt::ReportOverrideCursor("");
  { TBusyCursor unreported; }
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  f.close();
  std::remove(path.c_str());
  EXPECT_EQ(text, QString("WaitCursor\nnone\nWaitCursor\nnone\n"));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace qt_backend_test
