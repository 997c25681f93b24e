// The framework's picture on the system clipboard: offered as an image at
// once, made from the clipboard's DIB only when Qt is asked for it, and
// never from a picture that has since been replaced.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/qt/QtInternal.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "tests/qt/QtFixture.h"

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

}  // namespace qt_clipboard_handover_test
