/*
 * Runs the tests after PicturesStartup, so they can rely on it.
 */
#include <gtest/gtest.h>

#include "pictures/Pictures.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  PicturesStartup();
  return RUN_ALL_TESTS();
}
