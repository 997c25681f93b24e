// The document canvas on screen: a client-aligned image view zoomed to 0.75
// over a picture larger than its viewport, a frame ring and an emblem
// blended over it, a rubber band bound to the emblem, and an opacity gauge
// bar below. Shown through the Qt backend and driven by Qt's test input;
// the whole form is written to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "gfx32/Gfx32_Image.h"
#include "tests/support/ViewScene.h"
#include "platform/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "platform/vcl/Forms.h"
#include "tests/support/TestImage.h"

namespace view_scene_qt_test {

class ViewSceneQt : public qt_test::QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    if (HasFatalFailure()) return;

    const vtest::ViewScene scene = vtest::BuildViewScene();
    form = scene.form;
    view = scene.view;
    opacity = scene.opacity;
    ring = scene.ring;
    emblem = scene.emblem;
    band = scene.band;
    form->SetCaption("Frame canvas");
    form->Show();
    velmora_qt::Pump();
    client = static_cast<QWidget*>(velmora_qt::ClientWidget(form->Handle()));
    ASSERT_NE(client, nullptr);
  }

  // A point in a control's client area, in the form's client view.
  QPoint At(TControl* c, int32_t x, int32_t y) const {
    TPoint f = form->ScreenToClient(c->ClientToScreen(TPoint(x, y)));
    return QPoint(f.X, f.Y);
  }
  QImage Shown() const {
    velmora_qt::Pump();
    return client->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  TForm* form = nullptr;
  TImgView32* view = nullptr;
  TGaugeBar* opacity = nullptr;
  TBitmapLayer* ring = nullptr;
  TBitmapLayer* emblem = nullptr;
  TRubberbandLayer* band = nullptr;
  QWidget* client = nullptr;
};

// Every pixel of the viewport on screen is the view's back buffer, after the
// first show and again after a drag changed the scene.
TEST_F(ViewSceneQt, TheScreenShowsTheBackBufferAndADragOnTheBandResizesTheEmblem) {
  ASSERT_TRUE(view->IsSizeGripVisible());
  const TRect v = view->GetViewportRect();
  ASSERT_LT(v.Right, 750);  // the picture is larger than the viewport
  ASSERT_LT(v.Bottom, 600);

  auto expectShownIsBuffer = [&](const char* when) {
    const QImage shown = Shown();
    const QPoint o = At(view, 0, 0);
    ASSERT_GE(shown.width(), o.x() + v.Right) << when;
    ASSERT_GE(shown.height(), o.y() + v.Bottom) << when;
    int64_t mismatches = 0;
    std::ostringstream first;
    for (int32_t y = v.Top; y < v.Bottom; ++y)
      for (int32_t x = v.Left; x < v.Right; ++x) {
        const uint32_t s = shown.pixel(o.x() + x, o.y() + y) & 0xFFFFFFu;
        const uint32_t b = view->Buffer()->GetPixel(x, y) & 0xFFFFFFu;
        if (s != b && mismatches++ == 0) first << std::hex << s << " vs " << b << std::dec << " at " << x << "," << y;
      }
    EXPECT_EQ(mismatches, 0) << when << ": first " << first.str();
  };
  expectShownIsBuffer("shown");
  // The emblem's blue shows through its blend at its centre, over the
  // picture's warm ramp there.
  const TFloatRectRec a = band->GetAdjustedLocation();
  const TRect r = FloatRectToRect(a, rmNearest);
  const uint32_t centre = view->Buffer()->GetPixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  EXPECT_GT(int(centre & 0xFF), int(centre >> 16 & 0xFF) + 60);

  // Drag the band's bottom-right corner 30 right and 15 down.
  ASSERT_GT(r.Right, 0);
  ASSERT_LT(r.Right, v.Right);
  ASSERT_LT(r.Bottom, v.Bottom);
  const QPoint from = At(view, r.Right - 1, r.Bottom - 1);
  const QPoint to = from + QPoint(30, 15);
  // Near the band's right edge (clear of its handles) the emblem is almost
  // clear before the drag; once the emblem is wider its blue covers the
  // spot on screen.
  const QPoint edge = At(view, r.Right - 6, r.Top + (r.Bottom - r.Top) * 3 / 8);
  const int redBefore = qRed(Shown().pixel(edge));
  QTest::mouseMove(client, from);
  QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(client, to);
  QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, to);
  velmora_qt::Pump();
  // The dragged edge follows the mouse, in bitmap pixels; the other edges stay.
  EXPECT_NEAR(emblem->Location().Right, 400 + (r.Right - 1 + 30 - a.Left) / 0.75, 1e-3);
  EXPECT_NEAR(emblem->Location().Bottom, 300 + (r.Bottom - 1 + 15 - a.Top) / 0.75, 1e-3);
  EXPECT_FLOAT_EQ(emblem->Location().Left, 400.0f);
  EXPECT_FLOAT_EQ(emblem->Location().Top, 300.0f);
  EXPECT_EQ(band->Location(), emblem->Location());
  expectShownIsBuffer("after the drag");
  EXPECT_LT(qRed(Shown().pixel(edge)), redBefore - 25);
}

// A user presses the gauge bar's handle and turns the wheel over it: one
// notch down moves it by its small change. The wheel goes to the focused
// control; a press on the bar does not take the focus (the form keeps it),
// so the test gives the bar the focus directly after the press.
TEST_F(ViewSceneQt, AWheelNotchOverTheFocusedGaugeMovesItBySmallChange) {
  const TRect h = opacity->GetHandleRect();
  ASSERT_GT(h.Right, h.Left);
  const QPoint handle = At(opacity, (h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2);
  QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, handle);
  velmora_qt::Pump();
  EXPECT_EQ(opacity->Position(), 255);  // a click on the handle does not move it
  if (!opacity->Focused()) opacity->SetFocus();
  velmora_qt::Pump();
  ASSERT_TRUE(opacity->Focused());

  const QPoint over = At(opacity, 50, opacity->Height() / 2);
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(over), QPointF(client->mapToGlobal(over)), QPoint(0, 0), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(client, &e);
    velmora_qt::Pump();
  };
  wheel(-120);
  EXPECT_EQ(opacity->Position(), 255 - opacity->SmallChange());
  // Up again: back to the top, and the top holds against a further notch.
  wheel(120);
  wheel(120);
  EXPECT_EQ(opacity->Position(), 255);
}

// The whole form as shown, for a person to look at: the picture scrolled to
// its top-left corner so the frame ring shows, the emblem blended in the
// dashed band with its handles, both scroll bars, the size grip and the
// gauge bar.
TEST_F(ViewSceneQt, TheFormsScreenshotGoesToTheBuildFolder) {
  view->ScrollToCenter(0, 0);
  ASSERT_EQ(view->HScroll()->Position(), 0.0f);
  ASSERT_EQ(view->VScroll()->Position(), 0.0f);
  QWidget* window = static_cast<QWidget*>(velmora_qt::WindowWidget(form->Handle()));
  ASSERT_NE(window, nullptr);
  velmora_qt::Pump();
  const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  ASSERT_GE(shot.width(), form->ClientWidth());
  ASSERT_GE(shot.height(), form->ClientHeight());
  vtest::RgbaImage png(shot.width(), shot.height());
  for (int y = 0; y < shot.height(); ++y)
    std::copy_n(shot.constScanLine(y), size_t(shot.width()) * 4, png.Pixel(0, y));
  const std::string path = std::string(VELMORA_BUILD_DIR) + "/view_scene_qt.png";
  vtest::WritePng(path, png);

  // What was written is what the view shows: inside the ring (view (10,100)
  // is bitmap (13,133)) the half-transparent orange lifts the ramp's red
  // from 3 to about half of 0xC0; the emblem's centre is its deep blue.
  const vtest::RgbaImage back = vtest::ReadPng(path);
  ASSERT_EQ(back.Width, shot.width());
  const TFloatRectRec a = band->GetAdjustedLocation();
  const TPoint ringed(10, 100), emblemCentre(int32_t((a.Left + a.Right) / 2), int32_t((a.Top + a.Bottom) / 2));
  auto written = [&](TPoint p) {
    const QPoint w = client->mapTo(window, At(view, p.X, p.Y));
    return back.Pixel(w.x(), w.y());
  };
  for (const TPoint p : {ringed, emblemCentre}) {
    const uint32_t want = view->Buffer()->GetPixel(p.X, p.Y);
    const uint8_t* got = written(p);
    EXPECT_EQ(got[0], want >> 16 & 0xFF) << p.X << "," << p.Y;
    EXPECT_EQ(got[1], want >> 8 & 0xFF) << p.X << "," << p.Y;
    EXPECT_EQ(got[2], want & 0xFF) << p.X << "," << p.Y;
  }
  EXPECT_NEAR(written(ringed)[0], (3 + 0xC0) / 2, 8);
  EXPECT_GT(written(emblemCentre)[2], 200);
}

}  // namespace view_scene_qt_test
