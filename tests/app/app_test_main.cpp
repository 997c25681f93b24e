#include <gtest/gtest.h>

#include "app/Velmora.h"
#include "imagelib/core/ielibrary.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/PeerTool.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The program sees only its own name: no picture to open at start.
  SetCommandLine(1, argv);
  StartVelmoraUnits();
  const int result = vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
  IEFinalizeLibrary();
  return result;
}
