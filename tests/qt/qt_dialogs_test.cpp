// Print and printer-setup dialogs answered on screen, and forms placed and
// sized on Qt's screen: a person's answer in the Qt dialog reaches the
// printer object, and the window state goes both ways between the form and
// its Qt window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QPrintDialog>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "platform/qt/QtPrinters.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Printers.h"

namespace qt_dialogs_test {

// Answers real Qt print and page-setup dialogs from a timer, then checks what came back in the
// dialog object and in the shared Printer(); the last tests compare forms with their Qt windows.
// AnswerNext must be called before Execute, because Execute returns only once its dialog has
// closed and the timer has to tick meanwhile. The printer's state outlives a test, so the fixture
// resets the devices before and after each one. Tests change one side, let events or a pump carry
// the change over, and then read the other side.
class QtDialogsTest : public qt_test::QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    // The tests count on printer 0 being the virtual printer and the last one being the PDF file
    // entry, so the list is reset before the system printers are added.
    ResetPrinterDevices();
    velmora_qt::RegisterSystemPrinters();
  }
  void TearDown() override {
    QtFixture::TearDown();
    ResetPrinterDevices();
  }

  // Answers the next dialog of type T shown among the top-level widgets, as
  // a person would; a dialog nobody answered is cancelled so the test fails
  // instead of waiting.
  template <class T>
  void AnswerNext(std::function<void(T*)> act) {
    // Cleared on every call, so a test that runs two dialogs can tell for each whether it was
    // answered.
    Seen = false;
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // Lives on the heap because the lambda outlasts this call and its captured copies are const;
    // the pointer still lets each tick raise the count.
    auto tries = std::make_shared<int>(0);
    // The callback often holds the test's locals by reference, so the dialog must be executed
    // while they are alive. With the timer as context object, the connection ends when the timer
    // is deleted.
    QObject::connect(timer, &QTimer::timeout, timer, [this, act, tries, timer] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible()) {
          // Stopped before act runs: act may open a nested question or process events, and a timer
          // still ticking would answer the same dialog a second time.
          timer->stop();
          // This code runs inside the timer's own signal, so the timer can't be deleted on the
          // spot.
          timer->deleteLater();
          // Set before act, so a failed assertion that leaves act early still counts as a dialog
          // that was found.
          Seen = true;
          act(dlg);
          return;
        }
      // The first 299 ticks without a match just wait. The 300th gives up and rejects the modal
      // dialog that is up, so Execute returns false with Seen still false.
      if (++*tries < 300) return;
      timer->stop();
      timer->deleteLater();
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    timer->start(0);
  }

  static QStringList Items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
  }
  // QComboBox has no getter for the enabled state of an item, so it is read from the standard item
  // model behind the list. Another kind of model counts as disabled; i must be an existing row.
  static bool ItemEnabled(QComboBox* c, int i) {
    auto* model = qobject_cast<QStandardItemModel*>(c->model());
    return model && model->item(i)->isEnabled();
  }

  // Tells a dialog that was answered from one that was given up on, as both let Execute return.
  bool Seen = false;
};

// ---------------------------------------------------------------------------
// Print dialogs

TEST_F(QtDialogsTest, ThePrintDialogListsThePrinterObjectsPrintersAndItsAnswerPrintsToTheChosenFile) {
  std::string pdf = std::string(VELMORA_BUILD_DIR) + "/qt_dialogs_print.pdf";
  // Removes the result of an earlier run, which would otherwise satisfy the PDF check at the end.
  std::remove(pdf.c_str());
  // A fresh printer is portrait, as the cancel test shows, so landscape surviving the dialog
  // proves that the page was carried over and not reset.
  Printer()->SetOrientation(poLandscape);
  Printer()->SetPaper(ppLetter);
  TPrintDialog dlg(nullptr);
  dlg.Options = TPrintDialogOptions{poPageNums};
  dlg.MinPage = 1;
  dlg.MaxPage = 10;
  dlg.FromPage = 1;
  dlg.ToPage = 10;
  dlg.Collate = true;

  const std::string virtualPdf = std::string(VELMORA_BUILD_DIR) + "/qt_dialogs_virtual.pdf";
  VirtualPrinter()->OutputFileName = virtualPdf;
  QStringList listed;
  bool qtListHidden = false;
  // Stays in place if the file field is disabled for the virtual printer, so the comparison below
  // fails with a readable value.
  QString virtualFile = "(not shown)";
  int startCopies = 0;
  AnswerNext<QPrintDialog>([&](QPrintDialog* d) {
    // Children are found by object name, which ties these tests to the names inside the dialog; a
    // name that changes makes findChild return null.
    auto* list = d->findChild<QComboBox*>("printerList");
    ASSERT_NE(list, nullptr);
    listed = Items(list);
    auto* qtList = d->findChild<QComboBox*>("printers");
    // isVisibleTo asks whether the list itself is hidden within the dialog, whatever the state of
    // the dialog's own window.
    qtListHidden = qtList && !qtList->isVisibleTo(d);
    auto* file = d->findChild<QLineEdit*>("filename");
    ASSERT_NE(file, nullptr);
    // Visits the virtual printer first and then the file entry, so that the field must change with
    // the entry. The new path is typed only under the last entry and must not end up in the
    // virtual printer's file name.
    list->setCurrentIndex(0);
    if (file->isEnabled()) virtualFile = file->text();
    list->setCurrentIndex(list->count() - 1);
    EXPECT_TRUE(file->isEnabled());
    file->setText(QString::fromStdString(pdf));
    auto* copies = d->findChild<QSpinBox*>("copies");
    startCopies = copies->value();
    copies->setValue(3);
    d->findChild<QCheckBox*>("collate")->setChecked(false);
    d->findChild<QRadioButton*>("printRange")->click();
    d->findChild<QSpinBox*>("from")->setValue(2);
    d->findChild<QSpinBox*>("to")->setValue(4);
    d->accept();
  });
  ASSERT_TRUE(dlg.Execute());
  ASSERT_TRUE(Seen);
  ASSERT_GE(listed.size(), 2);
  EXPECT_EQ(listed.front(), "Velmora Virtual Printer");
  EXPECT_EQ(listed.back(), "Print to File (PDF)");
  EXPECT_EQ(listed.size(), Printer()->Printers()->Count());
  EXPECT_TRUE(qtListHidden);
  EXPECT_EQ(virtualFile.toStdString(), virtualPdf) << "the virtual printer shows the file it writes";
  EXPECT_EQ(VirtualPrinter()->OutputFileName, virtualPdf) << "the virtual printer was not chosen";
  EXPECT_EQ(startCopies, 1) << "starts from the printer's copies";

  EXPECT_EQ(dlg.Copies, 3);
  EXPECT_EQ(Printer()->Copies(), 3);
  EXPECT_FALSE(dlg.Collate);
  EXPECT_EQ(dlg.PrintRange, prPageNums);
  EXPECT_EQ(dlg.FromPage, 2);
  EXPECT_EQ(dlg.ToPage, 4);
  EXPECT_TRUE(dlg.PrintToFile);
  // Rows of the list stand in the order of Printers(), so the last of, say, three rows is printer
  // 2.
  EXPECT_EQ(Printer()->PrinterIndex(), int(listed.size()) - 1);
  EXPECT_EQ(Printer()->Orientation(), poLandscape) << "the page the user left alone stays";
  EXPECT_EQ(Printer()->Paper(), ppLetter);

  // The job goes to the chosen file.
  Printer()->Title = "Dialog job";
  Printer()->BeginDoc();
  Printer()->Canvas()->Brush()->SetColor(clRed);
  Printer()->Canvas()->FillRect(TRect(0, 0, 200, 200));
  Printer()->EndDoc();
  QFile f(QString::fromStdString(pdf));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Every PDF begins with these four bytes, so an empty file or one of another kind fails here.
  EXPECT_TRUE(f.read(4).startsWith("%PDF"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf + ".part")));
}

TEST_F(QtDialogsTest, TheVirtualPrintersFileIsChosenInThePrintDialog) {
  const std::string start = std::string(VELMORA_BUILD_DIR) + "/qt_dialogs_start.pdf";
  const std::string chosen = std::string(VELMORA_BUILD_DIR) + "/qt_dialogs_chosen.pdf";
  // The field must start with this path and hand the edited one back to the same printer; only the
  // last entry of the list counts as printing to a file.
  VirtualPrinter()->OutputFileName = start;
  TPrintDialog dlg(nullptr);
  QString shown;
  bool enabled = false;
  AnswerNext<QPrintDialog>([&](QPrintDialog* d) {
    auto* list = d->findChild<QComboBox*>("printerList");
    auto* file = d->findChild<QLineEdit*>("filename");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(list->currentIndex(), 0);
    shown = file->text();
    enabled = file->isEnabled();
    file->setText(QString::fromStdString(chosen));
    d->accept();
  });
  ASSERT_TRUE(dlg.Execute());
  ASSERT_TRUE(Seen);
  EXPECT_EQ(shown.toStdString(), start);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  EXPECT_EQ(VirtualPrinter()->OutputFileName, chosen);
  EXPECT_FALSE(dlg.PrintToFile) << "the virtual printer is no print-to-file entry";
}

// Print on a file that is there already asks, in the words every save and
// print uses, whether to replace it, No the default: No keeps the dialog
// open, Yes prints, and Qt asks nothing of its own besides.
TEST_F(QtDialogsTest, PrintAsksBeforeReplacingAFileAsSaveAsDoes) {
  const std::string there = std::string(VELMORA_BUILD_DIR) + "/qt_dialogs_there.pdf";
  {
    // The inner block closes the file, so it is complete on disk before the dialog looks for it.
    QFile f(QString::fromStdString(there));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an earlier print");
  }
  VirtualPrinter()->OutputFileName = there;
  TPrintDialog dlg(nullptr);
  struct Asked {
    QString Title, Text, Default;
  };
  std::vector<Asked> asked;
  bool openAfterNo = false;
  // Two timers work together: AnswerNext's presses Print, and that click does not return while the
  // question is open. This one ticks inside the nested event loop and answers the question.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Recorded before the click, which closes the box. The size is then 1 for the first question,
    // answered No, and larger for later ones, answered Yes; an extra question from Qt would show
    // up as a third entry.
    asked.push_back({box->windowTitle(), box->text(), box->defaultButton() ? box->defaultButton()->text() : QString()});
    box->button(asked.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
  });
  answer.start(10);
  AnswerNext<QPrintDialog>([&](QPrintDialog* d) {
    auto* print = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_NE(print, nullptr);
    print->click();
    // Read straight after the refused press: the dialog must still be showing and must not have
    // been accepted.
    openAfterNo = d->isVisible() && d->result() != QDialog::Accepted;
    // The person looks at the dialog again before pressing Print once more.
    QCoreApplication::processEvents();
    if (openAfterNo) print->click();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_TRUE(openAfterNo);
  ASSERT_EQ(asked.size(), 2u) << "one question for each press, none of Qt's own";
  for (const Asked& a : asked) {
    EXPECT_EQ(a.Title.toStdString(), "Print");
    EXPECT_EQ(a.Text.toStdString(), "qt_dialogs_there.pdf already exists.\nDo you want to replace it?");
    // Button texts can carry a mnemonic marker, as in "&No", which is removed before comparing.
    EXPECT_EQ(QString(a.Default).remove(QLatin1Char('&')).toStdString(), "No");
  }
  EXPECT_EQ(VirtualPrinter()->OutputFileName, there);
  // A file that is not there is printed to without a question.
  std::remove(there.c_str());
  // The answering timer is still running, so an unwanted question would be recorded as a third
  // entry instead of blocking the test.
  AnswerNext<QPrintDialog>([](QPrintDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(QtDialogsTest, PrintingToAFileCanBeDisabledAndTheVirtualPrinterTakesNoFile) {
  TPrintDialog dlg(nullptr);
  dlg.Options = TPrintDialogOptions{poDisablePrintToFile};
  // Asks to start on the very entry that the option disables; the option wins, and the flag comes
  // back false.
  dlg.PrintToFile = true;
  // Both start with values the checks reject, so a callback that never ran can't pass for a right
  // answer.
  int start = -1;
  bool pdfEnabled = true;
  AnswerNext<QPrintDialog>([&](QPrintDialog* d) {
    auto* list = d->findChild<QComboBox*>("printerList");
    ASSERT_NE(list, nullptr);
    start = list->currentIndex();
    pdfEnabled = ItemEnabled(list, list->count() - 1);
    d->accept();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(start, 0) << "a disabled file entry is not where the dialog starts";
  EXPECT_FALSE(pdfEnabled);
  EXPECT_FALSE(dlg.PrintToFile);
  EXPECT_EQ(dlg.PrintRange, prAllPages);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
}

TEST_F(QtDialogsTest, CancellingEitherDialogChangesNothing) {
  // Neither the usual 1 nor the 7 typed below, so both a reset and a leaked answer would show.
  Printer()->SetCopies(2);
  TPrintDialog print(nullptr);
  print.Options = TPrintDialogOptions{poPageNums};
  print.MaxPage = 5;
  print.FromPage = 1;
  print.ToPage = 5;
  AnswerNext<QPrintDialog>([](QPrintDialog* d) {
    auto* list = d->findChild<QComboBox*>("printerList");
    list->setCurrentIndex(list->count() - 1);
    d->findChild<QSpinBox*>("copies")->setValue(7);
    d->findChild<QRadioButton*>("printRange")->click();
    d->findChild<QSpinBox*>("to")->setValue(3);
    d->reject();
  });
  EXPECT_FALSE(print.Execute());
  EXPECT_TRUE(Seen);
  EXPECT_EQ(Printer()->Copies(), 2);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  EXPECT_EQ(print.ToPage, 5);
  EXPECT_EQ(print.PrintRange, prAllPages);
  EXPECT_FALSE(print.PrintToFile);

  TPrinterSetupDialog setup(nullptr);
  AnswerNext<QPageSetupDialog>([](QPageSetupDialog* d) {
    auto* list = d->findChild<QComboBox*>("printerList");
    list->setCurrentIndex(list->count() - 1);
    d->findChild<QRadioButton*>("landscape")->click();
    d->reject();
  });
  EXPECT_FALSE(setup.Execute());
  EXPECT_TRUE(Seen);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  // Never set in this test: it is the orientation a reset printer starts with.
  EXPECT_EQ(Printer()->Orientation(), poPortrait);
}

TEST_F(QtDialogsTest, ThePrinterSetupDialogStartsFromThePrinterAndSetsPrinterOrientationAndPaper) {
  // Radio is the object name of the button to press, Size the start of the paper's text in the
  // size list.
  struct Case {
    TPrinterOrientation Orientation;
    TPrinterPaper Paper;
    const char* Radio;
    const char* Size;
  };
  const Case cases[] = {{poLandscape, ppLetter, "landscape", "Letter"}, {poPortrait, ppA4, "portrait", "A4"}};
  for (const Case& c : cases) {
    // Start from the other orientation and paper.
    Printer()->SetOrientation(c.Orientation == poLandscape ? poPortrait : poLandscape);
    Printer()->SetPaper(c.Paper == ppA4 ? ppLetter : ppA4);
    // The first pass leaves the last printer chosen; without going back to 0 the second pass could
    // not show that the dialog changes it.
    Printer()->SetPrinterIndex(0);
    QString startSize;
    bool startOther = false;
    QStringList listed;
    TPrinterSetupDialog setup(nullptr);
    AnswerNext<QPageSetupDialog>([&](QPageSetupDialog* d) {
      auto* list = d->findChild<QComboBox*>("printerList");
      ASSERT_NE(list, nullptr);
      listed = Items(list);
      auto* sizes = d->findChild<QComboBox*>("pageSizeCombo");
      ASSERT_NE(sizes, nullptr);
      startSize = sizes->currentText();
      startOther = !d->findChild<QRadioButton*>(c.Radio)->isChecked();
      // The printer comes before the paper, since the sizes offered can depend on the printer.
      list->setCurrentIndex(list->count() - 1);
      // Takes "Letter" itself or a text such as "Letter / ...", but not another size that merely
      // begins with the word. Without a match the old size stays and the paper check fails.
      for (int i = 0; i < sizes->count(); ++i)
        if (sizes->itemText(i) == c.Size || sizes->itemText(i).startsWith(QString(c.Size) + " /")) {
          sizes->setCurrentIndex(i);
          break;
        }
      d->findChild<QRadioButton*>(c.Radio)->click();
      d->accept();
    });
    ASSERT_TRUE(setup.Execute()) << c.Radio;
    EXPECT_TRUE(startOther) << c.Radio;
    EXPECT_TRUE(startSize.startsWith(c.Paper == ppA4 ? "Letter" : "A4")) << startSize.toStdString();
    EXPECT_EQ(listed.size(), Printer()->Printers()->Count());
    EXPECT_EQ(Printer()->PrinterIndex(), int(listed.size()) - 1);
    EXPECT_EQ(Printer()->Orientation(), c.Orientation) << c.Radio;
    EXPECT_EQ(Printer()->Paper(), c.Paper) << c.Size;
  }
}

// ---------------------------------------------------------------------------
// Placement and window state

TEST_F(QtDialogsTest, FormsArePlacedOnQtsScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  QRect g = screen->geometry(), a = screen->availableGeometry();
  EXPECT_EQ(Screen->Width(), g.width());
  EXPECT_EQ(Screen->Height(), g.height());
  // QRect's right and bottom are the last pixels inside, while TRect's lie one past them: a width
  // of 1920 from 0 has right() 1919 and Right 1920.
  EXPECT_EQ(Screen->WorkAreaRect(), TRect(a.left(), a.top(), a.right() + 1, a.bottom() + 1));

  TForm* main = new TForm(Application);
  main->AfterConstruction();
  main->SetPosition(poScreenCenter);
  main->SetBounds(0, 0, 300, 200);
  main->Show();
  velmora_qt::Pump();
  TRect r = main->BoundsRect();
  // Centred on the whole screen, not on the work area: on a 1920-pixel screen a width of 300 gives
  // Left 810, and 810 + 150 = 960.
  EXPECT_EQ(r.Left + r.Width() / 2, g.width() / 2);
  EXPECT_EQ(r.Top + r.Height() / 2, g.height() / 2);
  QWidget* w = Window(main);
  ASSERT_NE(w, nullptr);
  TPoint client = main->ClientToScreen(TPoint(0, 0));
  // geometry() leaves out the window frame, so it is compared with the client area and not with
  // BoundsRect.
  EXPECT_EQ(w->geometry().topLeft(), QPoint(client.X, client.Y));
  EXPECT_EQ(w->size(), QSize(main->ClientWidth(), main->ClientHeight()));

  // Another form centred on the first; a designed one where it was put.
  TForm* child = new TForm(main);
  child->AfterConstruction();
  // The centre is taken from the form passed as owner, so the child must be created with main.
  child->SetPosition(poOwnerFormCenter);
  child->SetBounds(0, 0, 100, 80);
  child->Show();
  TForm* designed = new TForm(Application);
  designed->AfterConstruction();
  designed->SetBounds(37, 41, 120, 90);
  designed->Show();
  velmora_qt::Pump();
  TRect c = child->BoundsRect();
  EXPECT_EQ(c.Left + c.Width() / 2, r.Left + r.Width() / 2);
  EXPECT_EQ(c.Top + c.Height() / 2, r.Top + r.Height() / 2);
  // Right and bottom follow from the bounds set above: 37 + 120 = 157 and 41 + 90 = 131.
  EXPECT_EQ(designed->BoundsRect(), TRect(37, 41, 157, 131));

  // A move in code shows on the Qt window.
  designed->SetBounds(60, 70, 120, 90);
  velmora_qt::Pump();
  client = designed->ClientToScreen(TPoint(0, 0));
  EXPECT_EQ(Window(designed)->geometry().topLeft(), QPoint(client.X, client.Y));
}

TEST_F(QtDialogsTest, MaximisingAndRestoringGoBothWays) {
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(50, 60, 320, 240);
  form->Show();
  velmora_qt::Pump();
  QWidget* w = Window(form);
  ASSERT_NE(w, nullptr);
  // Both are taken before any change of state, as later steps must return to exactly these bounds
  // and this client size.
  const TRect normal = form->BoundsRect();
  const QSize normalClient(form->ClientWidth(), form->ClientHeight());
  QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // Qt's pending events go first so the form hears of them, the pump brings the form's changes to
  // Qt, and the last call handles the events this caused.
  auto settle = [] {
    QApplication::processEvents();
    velmora_qt::Pump();
    QApplication::processEvents();
  };

  // The user maximises the Qt window: the form follows and fills it.
  w->showMaximized();
  settle();
  EXPECT_EQ(form->WindowState(), wsMaximized);
  EXPECT_TRUE(w->isMaximized());
  // The frame is included here, because the whole window has to fill the available area.
  EXPECT_EQ(w->frameGeometry(), avail);
  EXPECT_EQ(QSize(form->ClientWidth(), form->ClientHeight()), w->size());
  // ... and restores it: the form's normal bounds come back.
  w->showNormal();
  settle();
  EXPECT_EQ(form->WindowState(), wsNormal);
  EXPECT_EQ(form->BoundsRect(), normal);
  EXPECT_EQ(w->size(), normalClient);

  // The program maximises and restores: the Qt window follows.
  form->SetWindowState(wsMaximized);
  settle();
  EXPECT_TRUE(w->isMaximized());
  EXPECT_EQ(QSize(form->ClientWidth(), form->ClientHeight()), w->size());
  form->SetWindowState(wsNormal);
  settle();
  EXPECT_FALSE(w->isMaximized());
  EXPECT_EQ(form->BoundsRect(), normal);
  EXPECT_EQ(w->size(), normalClient);

  // Minimising both ways.
  form->SetWindowState(wsMinimized);
  settle();
  EXPECT_TRUE(w->isMinimized());
  // Restored from the Qt side after code minimised it, so one round covers both directions.
  w->showNormal();
  settle();
  EXPECT_EQ(form->WindowState(), wsNormal);
  EXPECT_FALSE(w->isMinimized());

  // A form shown maximised opens maximised.
  TForm* big = new TForm(Application);
  big->AfterConstruction();
  big->SetBounds(10, 10, 200, 150);
  // Set before Show, so the state has to be kept until the window opens.
  big->SetWindowState(wsMaximized);
  big->Show();
  settle();
  ASSERT_NE(Window(big), nullptr);
  EXPECT_TRUE(Window(big)->isMaximized());
  EXPECT_EQ(QSize(big->ClientWidth(), big->ClientHeight()), Window(big)->size());
}

}  // namespace qt_dialogs_test
