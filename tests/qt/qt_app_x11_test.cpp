// The program's main window on the xcb platform under a virtual X server
// with no window manager: a picture another program holds on the clipboard
// before the main window is created can be pasted from the start, an owner
// that does not answer then costs one question, and F10 typed after a
// dialog or a box closed reaches the main window wherever the pointer is.
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/SimBordr.h"
#include "app/Velmora.h"
#include "platform/qt/QtBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Clipbrd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/qt/QtFixture.h"
#include "tests/qt/X11Peers.h"
#include "tests/support/Process.h"

namespace qt_app_x11_test {

using x11_peers::RunEventsUntil;

class QtAppX11 : public x11_peers::X11Fixture {
 protected:
  void SetUp() override {
    X11Fixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    static const bool units = [] {
      static char name[] = "velmora";
      static char* args[] = {name, nullptr};
      SetCommandLine(1, args);
      StartVelmoraUnits();
      return true;
    }();
    (void)units;
    Dir = std::filesystem::temp_directory_path() / ("velmora-qtx11-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    SetStateFolder(Dir.string());
    apptest::WritePatterns(Dir);
  }
  void TearDown() override {
    if (!Started) return;
    X11Fixture::TearDown();
    SetStateFolder("");
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }
  // The program's forms, created as at its start, and the main window shown.
  void Start() {
    CreateVelmoraForms();
    F = MainForm;
    F->Show();
    velmora_qt::Pump();
  }
  // "Paste As New" and both toolbars' Paste buttons are enabled.
  void ExpectPasteEnabled() {
    EXPECT_TRUE(F->N47->Enabled());
    for (TToolBar* bar : {F->ToolBar1, F->ToolBar3})
      for (int32_t i = 0; i < bar->ButtonCount(); ++i)
        if (bar->Buttons(i)->MenuItem() == F->N47) {
          EXPECT_TRUE(bar->Buttons(i)->Enabled()) << bar->Name();
        }
  }
  // Another program holds Picture as a PNG before the main window is
  // created: the start asks it once for its list and once for the picture,
  // opening Edit asks no more, and Paste As New makes it the document.
  void PasteAPictureHeldBeforeTheStart(const QImage& Picture) {
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(Picture.save(&buffer, "PNG"));
    x11_peers::PictureOwner owner("image/png", std::vector<uint8_t>(png.begin(), png.end()));
    ASSERT_TRUE(owner.Owns());
    // Qt's events do not run before the checks: the change signal Qt would
    // give for this owner (it took the clipboard after Qt started) comes
    // too late to count, as it never comes for an owner from before the
    // program's start.
    Start();
    ExpectPasteEnabled();
    EXPECT_EQ(owner.TargetsAsked(), 1);
    EXPECT_EQ(owner.PictureAsked(), 1);
    for (int i = 0; i < 2; ++i) {
      F->N16->PopupOpening();
      ExpectPasteEnabled();
    }
    EXPECT_EQ(owner.TargetsAsked(), 1);
    EXPECT_EQ(owner.PictureAsked(), 1);

    F->N47Click(F);
    const QImage expected = Picture.convertToFormat(QImage::Format_RGB32);
    TBitmap32* background = F->ImgView->Bitmap();
    ASSERT_EQ(background->Width(), expected.width());
    ASSERT_EQ(background->Height(), expected.height());
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        ASSERT_EQ(background->GetPixel(x, y), expected.pixel(x, y) | 0xFF000000u) << x << "," << y;
    EXPECT_EQ(F->ModifiedFlag, 777);
  }
  std::filesystem::path Dir;
  TMainForm* F = nullptr;
};

TEST_F(QtAppX11, APictureHeldBeforeTheStartIsPasted) {
  QImage picture(61, 37, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(4 * x + 1, 6 * y + 2, (x * y) % 251));
  PasteAPictureHeldBeforeTheStart(picture);
}

// A picture with 16 bits a channel that Qt decodes past its own allocation
// limit (a 24-megapixel photo is past Qt's default) is read within the
// program's limit for one picture.
TEST_F(QtAppX11, APicturePastQtsOwnLimitIsPasted) {
  QImage picture(500, 300, QImage::Format_RGBX64);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixelColor(x, y, QColor::fromRgba64(uint16_t(x * 131), uint16_t(y * 211), uint16_t(x * y * 7), 65535));
  // 500 x 300 at 8 bytes a pixel is past one megabyte.
  struct QtLimit {
    int Before = QImageReader::allocationLimit();
    QtLimit() { QImageReader::setAllocationLimit(1); }
    ~QtLimit() { QImageReader::setAllocationLimit(Before); }
  } qtLimit;
  PasteAPictureHeldBeforeTheStart(picture);
  // Qt's own limit stays for everything else.
  EXPECT_EQ(QImageReader::allocationLimit(), 1);
}

// An owner from before the start that does not answer is asked once as the
// main window is created (a few seconds at most) and not again as Edit
// opens; Paste As New stays available, asks once more and says so.
TEST_F(QtAppX11, AnOwnerSilentFromBeforeTheStartIsAskedOnce) {
  x11_peers::DeafOwner owner;
  ASSERT_TRUE(owner.Owns());
  Start();
  EXPECT_EQ(owner.Requests(), 1);
  for (int i = 0; i < 2; ++i) {
    F->N16->PopupOpening();
    ExpectPasteEnabled();
  }
  EXPECT_EQ(owner.Requests(), 1);
  std::string message;
  try {
    F->N47Click(F);
  } catch (const Exception& e) {
    message = e.Message;
  }
  EXPECT_NE(message.find("The clipboard did not answer"), std::string::npos) << message;
  EXPECT_EQ(owner.Requests(), 2);
  EXPECT_EQ(F->ImgView->Bitmap()->Width(), 0);
}

// With no window manager the X server gives the keyboard to no window when
// the one that had it closes: F10 typed then, with the pointer away from
// the main window, went nowhere. The main window takes the keyboard back
// after a dialog and after a box, and F10 asks to save the changed picture.
TEST_F(QtAppX11, F10AfterADialogOrABoxAsksToSave) {
  if (!vtest::HaveProgram("xdotool")) {
    const char* ci = std::getenv("CI");
    if (ci && *ci && std::string(ci) != "0" && std::string(ci) != "false") FAIL() << "xdotool is missing";
    GTEST_SKIP() << "xdotool is missing";
  }
  Start();
  F->NewBlankPicture(120, 90, clWhite);
  auto* main = static_cast<QWidget*>(velmora_qt::WindowWidget(F->Handle()));
  ASSERT_NE(main, nullptr);
  main->activateWindow();
  RunEventsUntil([&] { return QApplication::activeWindow() == main; });
  ASSERT_EQ(QApplication::activeWindow(), main) << "the main window did not take the keyboard";

  // Boxes asked while F10 is typed are counted and answered Cancel; the
  // rest goes to the screen.
  const std::function<int32_t(TModalRequest&)> onScreen = Application->ModalHandler;
  bool typing = false;
  int32_t prompts = 0;
  Application->ModalHandler = [&](TModalRequest& r) -> int32_t {
    if (typing && r.Kind == mkMessageBox) {
      EXPECT_EQ(r.Text, "The image has been changed. Do you want to save it?");
      ++prompts;
      return IDCANCEL;
    }
    return onScreen(r);
  };
  struct Restore {
    std::function<int32_t(TModalRequest&)> Handler;
    ~Restore() {
      if (Application) Application->ModalHandler = Handler;
    }
  } restore{onScreen};

  struct Row {
    const char* Name;
    // Answers the window once it has the keyboard (at once with Anyway);
    // true when it did.
    std::function<bool(bool Anyway)> Answer;
    std::function<void()> Command;
  };
  const std::vector<Row> rows = {
      {"Frames > Simple Borders, OK",
       [&](bool Anyway) {
         auto* dialog = static_cast<QWidget*>(velmora_qt::WindowWidget(Sbor->Handle()));
         if (!Anyway && (!dialog || QApplication::activeWindow() != dialog)) return false;
         Sbor->Button1->Click();
         velmora_qt::Pump();
         return true;
       },
       [&] { F->N122Click(F); }},
      {"Edit > Paste As New, the save prompt answered No",
       [&](bool Anyway) {
         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
         if (!box || !box->button(QMessageBox::No) || (!Anyway && QApplication::activeWindow() != box)) return false;
         box->button(QMessageBox::No)->click();
         return true;
       },
       [&] { F->N47Click(F); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    F->ModifiedFlag = 777;
    typing = false;
    // The window is answered once it has the keyboard, as a user types
    // into it; one that never gets it is answered after ten seconds, and
    // the test fails.
    bool answered = false, hadKeyboard = false;
    int32_t ticks = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (answered) return;
      answered = r.Answer(false);
      hadKeyboard = answered;
      if (!answered && ++ticks > 200) answered = r.Answer(true);
    });
    answer.start(50);
    r.Command();
    answer.stop();
    ASSERT_TRUE(answered) << "the window was closed without an answer";
    EXPECT_TRUE(hadKeyboard) << "the window never had the keyboard";
    velmora_qt::Pump();
    RunEventsUntil([&] { return QApplication::activeWindow() == main; });
    typing = true;
    prompts = 0;
    F->ModifiedFlag = 777;
    ASSERT_TRUE(vtest::RunCommand("xdotool mousemove 5 5 key F10", 10000).Ok());
    RunEventsUntil([&] { return prompts > 0; });
    EXPECT_EQ(prompts, 1);
    typing = false;
  }
}

}  // namespace qt_app_x11_test
