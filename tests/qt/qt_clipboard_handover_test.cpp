// The framework's picture on the system clipboard: offered as an image at
// once, made from the clipboard's DIB only when Qt is asked for it, and
// never from a picture that has since been replaced. The other way, the
// system clipboard's image is offered to the framework as its rows.
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtInternal.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "tests/qt/QtFixture.h"
#include "tests/qt/X11Peers.h"

namespace qt_clipboard_handover_test {

class QtClipboardHandover : public qt_test::QtFixture {};

TEST_F(QtClipboardHandover, ThePictureIsOfferedAndReadWhenAsked) {
  CreateApplication();
  QClipboard* system = QGuiApplication::clipboard();
  struct Row {
    int W, H;
    TPixelFormat Format;
  };
  for (const Row& r : {Row{5, 3, pf32bit}, Row{4, 2, pf24bit}, Row{1, 1, pf32bit}}) {
    SCOPED_TRACE(std::to_string(r.W) + "x" + std::to_string(r.H) + (r.Format == pf32bit ? " 32" : " 24"));
    TBitmap bmp;
    bmp.SetPixelFormat(r.Format);
    bmp.SetSize(r.W, r.H);
    for (int y = 0; y < r.H; ++y)
      for (int x = 0; x < r.W; ++x) bmp.Canvas()->SetPixels(x, y, TColor(RGB(10 * x + 1, 20 * y + 2, 3 * x + 5 * y)));
    Clipboard()->Assign(&bmp);
    velmora_qt::Pump();
    const QMimeData* mime = system->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasImage());
    EXPECT_TRUE(mime->formats().contains("application/x-qt-image"));
    // A 32-bit picture reaches Qt as the rows the clipboard keeps, uncopied.
    if (r.Format == pf32bit) {
      EXPECT_EQ(system->image().constBits(), Clipboard()->Pixels32().TopRow);
    }
    QImage got = system->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.size(), QSize(r.W, r.H));
    for (int y = 0; y < r.H; ++y)
      for (int x = 0; x < r.W; ++x)
        ASSERT_EQ(got.pixel(x, y) & 0xFFFFFF, uint32_t((10 * x + 1) << 16 | (20 * y + 2) << 8 | (3 * x + 5 * y)))
            << x << "," << y;
  }
  // Text alone offers no picture.
  Clipboard()->SetAsText("no picture");
  velmora_qt::Pump();
  ASSERT_NE(system->mimeData(), nullptr);
  EXPECT_FALSE(system->mimeData()->hasImage());
  EXPECT_TRUE(system->image().isNull());
}

TEST_F(QtClipboardHandover, TheSystemsPictureIsOfferedAsItsRows) {
  CreateApplication();
  QClipboard* system = QGuiApplication::clipboard();
  QImage rgb(4, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) rgb.setPixel(x, y, qRgb(40 * x + 1, 60 * y + 2, 7 * x + 11 * y));
  QImage alpha = rgb.convertToFormat(QImage::Format_ARGB32);
  alpha.setPixel(1, 1, qRgba(200, 100, 50, 64));
  const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
  struct Row {
    const char* Name;
    QImage Image;
    bool Shared;  // the image's own rows reach the framework
  };
  for (const Row& r : {Row{"32-bit", rgb, true}, Row{"with alpha", alpha, false}, Row{"indexed", indexed, false}}) {
    SCOPED_TRACE(r.Name);
    system->setImage(r.Image);
    const QImage expected = r.Image.convertToFormat(QImage::Format_RGB32);
    const QImage held = system->image();
    const TClipboard::TPixels32 px = Clipboard()->Pixels32();
    ASSERT_NE(px.TopRow, nullptr);
    ASSERT_EQ(px.Width, expected.width());
    ASSERT_EQ(px.Height, expected.height());
    if (r.Shared) {
      EXPECT_EQ(px.TopRow, held.constBits()) << "the rows were copied";
    }
    for (int y = 0; y < px.Height; ++y)
      EXPECT_EQ(std::memcmp(px.TopRow + ptrdiff_t(y) * px.Stride, expected.constScanLine(y), size_t(px.Width) * 4), 0)
          << y;
    // A reader of the DIB gets the same pixels, bottom-up.
    const std::vector<uint8_t> dib = Clipboard()->GetAsBytes(CF_DIB);
    ASSERT_EQ(dib.size(), 40u + 4 * 3 * 4);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(dib.data() + 40 + (2 - y) * 16, expected.constScanLine(y), 16), 0) << y;
  }
}

// On X11 (the test run under a virtual X server with the xcb platform):
// another program that holds the clipboard and does not answer is asked
// once, under the hourglass, and the clipboard then says it did not
// answer instead of keeping an older picture; asking again asks once more.
class QtClipboardX11 : public x11_peers::X11Fixture {
 protected:
  void SetUp() override {
    X11Fixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    char name[] = "/tmp/velmora_cursorsXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    CursorReport = name;
    velmora_qt::ReportOverrideCursor(CursorReport);
  }
  void TearDown() override {
    if (!CursorReport.empty()) {
      velmora_qt::ReportOverrideCursor(std::string());
      std::remove(CursorReport.c_str());
    }
    X11Fixture::TearDown();
  }
  // The cursors shown since the last call, one word each.
  std::string CursorsShown() {
    std::ifstream in(CursorReport);
    std::string all, line;
    while (std::getline(in, line)) all += (all.empty() ? "" : " ") + line;
    in.close();
    std::ofstream(CursorReport, std::ios::trunc).close();
    return all;
  }
  std::string CursorReport;
};

TEST_F(QtClipboardX11, AnOwnerThatDoesNotAnswerIsAskedOnceAndReported) {
  // Our own picture on the clipboard first: it must not stay there to be
  // pasted once another program has taken the clipboard.
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(3, 2);
  Clipboard()->Assign(&bmp);
  velmora_qt::Pump();
  ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
  ASSERT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  CursorsShown();

  x11_peers::DeafOwner owner;
  ASSERT_TRUE(owner.Owns());
  x11_peers::RunEventsUntil([&] { return owner.Requests() > 0 && !QGuiApplication::clipboard()->ownsClipboard(); });
  // The program learnt of the new owner, asked it, and stopped asking.
  x11_peers::RunEventsUntil([&] { return Clipboard()->NotAnswering(); });
  EXPECT_TRUE(Clipboard()->NotAnswering());
  EXPECT_EQ(owner.Requests(), 1);
  EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_EQ(CursorsShown(), "WaitCursor none");
  // The clipboard was not handed back to the system: the owner keeps it.
  velmora_qt::Pump();
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());

  // Asked again (as Paste As New does): one more question, same answer.
  Clipboard()->Refresh();
  EXPECT_EQ(owner.Requests(), 2);
  EXPECT_TRUE(Clipboard()->NotAnswering());
  EXPECT_EQ(CursorsShown(), "WaitCursor none");

  // An owner that goes away leaves an empty clipboard, not a silent one.
  owner.Leave();
  x11_peers::RunEventsUntil([&] { return !Clipboard()->NotAnswering(); });
  EXPECT_FALSE(Clipboard()->NotAnswering());
  EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
}

}  // namespace qt_clipboard_handover_test
