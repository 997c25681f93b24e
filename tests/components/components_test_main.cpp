/*
 * Starts the picture and component libraries before the tests run, and returns their exit code.
 */
#include <gtest/gtest.h>

#include "components/Components.h"
#include "pictures/Pictures.h"
#include "tests/support/PeerTool.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  PicturesStartup();
  StartComponents();
  return vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
}
