// Entry point of the drawing-layer tests.
#include <gtest/gtest.h>
#include "tests/support/PeerTool.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
}
