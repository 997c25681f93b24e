// Entry point of the framework's tests. Weak, so that another entry point
// of this test binary takes precedence without a clash.
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "tests/support/PeerTool.h"

__attribute__((weak)) int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
}
