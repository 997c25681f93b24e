#include <gtest/gtest.h>

#include "components/Components.h"
#include "pictures/Pictures.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  PicturesStartup();
  StartComponents();
  return RUN_ALL_TESTS();
}
