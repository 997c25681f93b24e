// Test entry point of the image library: every temporary file of the run
// goes into a folder of its own, which must be empty when the run ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imagelib/core/ielibrary.h"
#include "imagelib/core/vuzevavir.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/PeerTool.h"

namespace {

class TempFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(ImagelibTestTempDir());
    IETempFolder = ImagelibTestTempDir();
  }
  void TearDown() override {
    IETempFolder.clear();
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(ImagelibTestTempDir())) {
      ADD_FAILURE() << "temporary file left behind: " << e.path();
      ++left;
    }
    if (left == 0) std::filesystem::remove(ImagelibTestTempDir());
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  IEInitializeLibrary();
  // With VELMORA_IMAGELIB_FILE_BACKED set, every buffer that does not choose
  // otherwise keeps its pixels in a temporary file.
  if (std::getenv("VELMORA_IMAGELIB_FILE_BACKED")) IEDefaultMinFileSize = 0;
  ::testing::AddGlobalTestEnvironment(new TempFolderEnvironment);
  const int result = vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
  IEFinalizeLibrary();
  return result;
}
