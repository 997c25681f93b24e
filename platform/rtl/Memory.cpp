// The system's available memory, for the size rules of picture buffers.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace memory_cpp {

constexpr int64_t kUnknownLimit = 33554432;  // 32 MiB

int64_t ReadAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  int64_t kb = 0;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kb * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return int64_t(pages) * size;
  return 0;
}

// The figure changes slowly and buffers are made often (temporaries, alpha
// channels, every decoded picture), so one reading serves for a second.
std::mutex lock;
int64_t cached = 0;
bool haveReading = false;
std::chrono::steady_clock::time_point taken{};
int64_t forcedForTests = -1;

}  // namespace memory_cpp

int64_t GetAvailablePhysicalMemory() {
  using namespace memory_cpp;
  std::lock_guard<std::mutex> guard(lock);
  if (forcedForTests >= 0) return forcedForTests;
  auto now = std::chrono::steady_clock::now();
  if (!haveReading || now - taken > std::chrono::seconds(1)) {
    cached = ReadAvailable();
    haveReading = true;
    taken = now;
  }
  return cached;
}

int64_t PictureMemoryLimit() {
  int64_t avail = GetAvailablePhysicalMemory();
  return avail > 0 ? avail / 2 : memory_cpp::kUnknownLimit;
}

void SetAvailablePhysicalMemoryForTests(int64_t Bytes) {
  std::lock_guard<std::mutex> guard(memory_cpp::lock);
  memory_cpp::forcedForTests = Bytes < 0 ? -1 : Bytes;
}
