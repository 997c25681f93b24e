#pragma once
// The on-screen backend around each test: started (with the application)
// before it, stopped and the application freed after it, and the Qt widgets
// that show a form.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>

#include "imagelib/core/ielibrary.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

namespace qt_test {

class QtFixture : public ::testing::Test {
 protected:
  // A derived SetUp calls this first and returns when it failed
  // (HasFatalFailure()).
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_qt";
    static char* argv[] = {name, nullptr};
    std::string error;
    ASSERT_TRUE(velmora_qt::StartBackend(argc, argv, error)) << error;
    CreateApplication();
  }
  void TearDown() override {
    velmora_qt::StopBackend();
    DestroyApplication();
  }
  // The widget showing a form's client area, and its top-level Qt window.
  static QWidget* View(TWinControl* form) { return static_cast<QWidget*>(velmora_qt::ClientWidget(form->Handle())); }
  static QWidget* Window(TWinControl* form) { return static_cast<QWidget*>(velmora_qt::WindowWidget(form->Handle())); }
  // A colour as the 0xRRGGBB of a grabbed picture.
  static uint32_t ShownRgb(TColor c) {
    const uint32_t v = uint32_t(ColorToRGB(c));
    return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
  }
  // The 0xRRGGBB at a client point of control c in a grab of form's client area.
  static uint32_t ShownAt(const QImage& shot, TWinControl* form, TControl* c, int x, int y) {
    const TPoint p = form->ScreenToClient(c->ClientToScreen(TPoint(x, y)));
    return shot.pixel(p.X, p.Y) & 0xFFFFFF;
  }
};

// For tests of the imaging library on screen: the library starts after the
// backend and ends before it.
class ImagelibQtFixture : public QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    if (HasFatalFailure()) return;
    IEInitializeLibrary();
  }
  void TearDown() override {
    IEFinalizeLibrary();
    QtFixture::TearDown();
  }
};

}  // namespace qt_test
