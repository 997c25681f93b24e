#include <gtest/gtest.h>

#include "app/Velmora.h"
#include "platform/rtl/SysUtils.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The program sees only its own name: no picture to open at start.
  SetCommandLine(1, argv);
  StartVelmoraUnits();
  return RUN_ALL_TESTS();
}
