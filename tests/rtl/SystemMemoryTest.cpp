// The available-memory figure and the picture memory limit drawn from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace system_memory_test {

int64_t MemAvailableFromProc() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  int64_t kb = 0;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  return -1;
}

TEST(SystemMemory, LimitIsHalfTheAvailableMemoryOr32MiBWhenUnknown) {
  struct Case {
    int64_t available, limit;
  } cases[] = {{int64_t(8) << 30, int64_t(4) << 30}, {7199, 3599}, {0, 33554432}};
  for (const Case& c : cases) {
    SetAvailablePhysicalMemoryForTests(c.available);
    EXPECT_EQ(GetAvailablePhysicalMemory(), c.available);
    EXPECT_EQ(PictureMemoryLimit(), c.limit) << c.available;
  }
  SetAvailablePhysicalMemoryForTests(-1);
}

TEST(SystemMemory, ReadsTheSystemsAvailableMemory) {
  int64_t before = MemAvailableFromProc();
  if (before < 0) GTEST_SKIP() << "no MemAvailable in /proc/meminfo";
  int64_t ours = GetAvailablePhysicalMemory();
  int64_t after = MemAvailableFromProc();
  // Other processes move the figure a little between the readings.
  EXPECT_GE(ours, std::min(before, after) / 10 * 9);
  EXPECT_LE(ours, std::max(before, after) / 10 * 11);
  EXPECT_EQ(PictureMemoryLimit(), GetAvailablePhysicalMemory() / 2);
}

}  // namespace system_memory_test
