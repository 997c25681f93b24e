// The on-screen backend's tests run on Qt's offscreen platform unless a
// platform is named already.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "components/Components.h"
#include "pictures/Pictures.h"
#include "tests/support/PeerTool.h"

// Fontconfig keeps caches that Qt's font database never hands back.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  PicturesStartup();
  StartComponents();
  int result = vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
  delete QApplication::instance();
  return result;
}
