#pragma once
// The on-screen backend around each test: started (with the application)
// before it, stopped and the application freed after it, and the Qt widgets
// that show a form.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>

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
};

}  // namespace qt_test
