#include <gtest/gtest.h>

#include "components/Components.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  StartComponents();
  return RUN_ALL_TESTS();
}
