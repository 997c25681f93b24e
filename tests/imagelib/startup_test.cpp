// The library's start-up and the debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "imagelib/core/ieview.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace startup_test_cpp {

// Checks the values the library sets up at start-up and the text its debug log writes. The log
// test works through two globals, the file name and the clock: it logs with no name, then with a
// name, then from four threads, and finally to a path in a missing folder. It resets both globals
// at the end.
TEST(Startup, SetsTheScreenAndSystemSettings) {
  // The test program started the library; a nested start and end change nothing.
  IEInitializeLibrary();
  IEFinalizeLibrary();
  EXPECT_EQ(IEDefaultDpiX, 300);
  EXPECT_EQ(IEDefaultDpiY, 300);
  EXPECT_EQ(IEScreenBitsPerPixel, 32);
  EXPECT_EQ(IEScreenDpiX, 96);
  EXPECT_EQ(IEScreenDpiY, 96);
  EXPECT_EQ(IEEdgeX, 2);
  EXPECT_EQ(IEBorderX, 1);
  EXPECT_EQ(IEVScrollWidth, 17);
  EXPECT_FALSE(IERemoteSession);
  ASSERT_NE(IEInvertPen, nullptr);
  EXPECT_EQ(IEInvertPen->Mode(), pmNot);
  EXPECT_EQ(IEInvertPen->Width(), 1);
  EXPECT_EQ(IECosineTable[255], 128);
  EXPECT_EQ(IERedToGrayCoef + IEGreenToGrayCoef + IEBlueToGrayCoef, 100);
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(DebugLog, WritesDatedLinesOnlyWhileNamed) {
  const std::string path = ImagelibTestTempDir() + "debug.log";
  // A fixed clock makes the expected text exact; 17:05:09 is written as 5:05:09 PM.
  IEDebugLogClock = [] { return EncodeDate(2026, 12, 12) + EncodeTime(17, 5, 9, 0); };
  IEWriteDebugLog("not written");
  IEDebugLogFile = path;
  IEWriteDebugLog("first");
  IEWriteDebugLog("second");
  EXPECT_EQ(ReadAll(path), "12/12/2026 5:05:09 PM : first\r\n12/12/2026 5:05:09 PM : second\r\n");
  // Lines from several threads stay whole.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) IEWriteDebugLog("worker line");
    });
  for (auto& t : threads) t.join();
  const std::string all = ReadAll(path);
  size_t lines = 0;
  // Counts whole lines only: a line broken up by another thread would not match, and the total
  // would fall short of 4 x 50 = 200.
  for (size_t p = 0; (p = all.find("12/12/2026 5:05:09 PM : worker line\r\n", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 200u);
  IEDebugLogFile = ImagelibTestTempDir() + "missing-folder/debug.log";
  EXPECT_THROW(IEWriteDebugLog("x"), EInOutError);
  // Both are globals, so a value left here would carry over to later tests in the same program.
  IEDebugLogFile.clear();
  IEDebugLogClock = nullptr;
  std::filesystem::remove(path);
}

}  // namespace startup_test_cpp
