// Entry point of the runtime library's tests.
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
