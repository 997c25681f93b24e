// Entry point of the runtime library's tests.
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "tests/support/PeerTool.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
}
