// The available-memory figure and the picture memory limit drawn from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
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

namespace pixel_block_test {

// Mapped pixel blocks: huge-page aligned, zeroed when asked (also when a
// freed block of the same length is handed out again, dirty), reused only
// for the same length, and kept only up to the limit.
TEST(PixelBlocks, MappedBlocksAreAlignedZeroedAndReusedOnlyForTheirLength) {
  SetPixelBlocksMappedForTests(true);
  const size_t big = size_t(96) << 20, other = size_t(40) << 20;
  ASSERT_TRUE(PixelBlockIsMapped(big));
  EXPECT_FALSE(PixelBlockIsMapped(size_t(1) << 20));

  auto* a = static_cast<uint8_t*>(AllocatePixelBlock(big, true));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (size_t(2) << 20), 0u);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[big - 1], 0);
  std::memset(a, 0xAB, big);
  FreePixelBlock(a, big);

  // The same length again: the kept block, cleared.
  auto* b = static_cast<uint8_t*>(AllocatePixelBlock(big - 4096, true));
  EXPECT_EQ(b, a);
  EXPECT_TRUE(std::all_of(b, b + big - 4096, [](uint8_t v) { return v == 0; }));
  std::memset(b, 0xCD, big - 4096);
  FreePixelBlock(b, big - 4096);

  // Another length does not take it; without zeroing the kept block keeps
  // what it held.
  auto* c = static_cast<uint8_t*>(AllocatePixelBlock(other, true));
  EXPECT_NE(c, a);
  EXPECT_EQ(c[other - 1], 0);
  auto* d = static_cast<uint8_t*>(AllocatePixelBlock(big, false));
  EXPECT_EQ(d, a);
  EXPECT_EQ(d[0], 0xCD);
  FreePixelBlock(c, other);
  FreePixelBlock(d, big);

  // Six freed blocks of 96 MB pass the 512 MB kept: the oldest goes back to
  // the system, the newest five stay.
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(static_cast<uint8_t*>(AllocatePixelBlock(big, false)));
  for (uint8_t* p : blocks) p[0] = 1;
  for (uint8_t* p : blocks) FreePixelBlock(p, big);
  EXPECT_EQ(KeptPixelBlockBytes(), 5 * big);
  std::vector<uint8_t*> again;
  for (int i = 0; i < 5; ++i) again.push_back(static_cast<uint8_t*>(AllocatePixelBlock(big, false)));
  for (int i = 1; i < 6; ++i) EXPECT_NE(std::find(again.begin(), again.end(), blocks[size_t(i)]), again.end()) << i;
  for (uint8_t* p : again) FreePixelBlock(p, big);

  SetPixelBlocksMappedForTests(false);
  auto* small = static_cast<uint8_t*>(AllocatePixelBlock(big, true));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small[big - 1], 0);
  FreePixelBlock(small, big);
}

}  // namespace pixel_block_test
