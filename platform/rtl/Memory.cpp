// The system's available memory, for the size rules of picture buffers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <atomic>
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

// --- pixel blocks ------------------------------------------------------------

namespace memory_cpp {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block stays in the heap: its page faults are few, and the
// heap reuses small freed blocks without the system.
constexpr size_t kMappedFrom = size_t{4} << 20;
// Freed mapped blocks kept for the next block of the same length: a dialog
// that previews again and again makes and frees pictures of one size, and a
// kept block is already in memory. At most this many bytes are kept; the
// oldest block goes back to the system first.
constexpr size_t kKeptLimit = size_t{512} << 20;

size_t MappedLength(size_t Bytes) { return (Bytes + kHugePage - 1) / kHugePage * kHugePage; }

struct TKept {
  void* Block;
  size_t Length;
};
std::mutex keptLock;
std::vector<TKept> kept;  // oldest first
size_t keptBytes = 0;

void* TakeKept(size_t Length) {
  std::lock_guard<std::mutex> hold(keptLock);
  for (size_t i = kept.size(); i-- > 0;)
    if (kept[i].Length == Length) {
      void* block = kept[i].Block;
      kept.erase(kept.begin() + std::ptrdiff_t(i));
      keptBytes -= Length;
      return block;
    }
  return nullptr;
}

void* MapBlock(size_t Length) {
  // One huge page more than needed, so that an aligned start can be cut out
  // of it; the ends outside the aligned part are given back at once.
  void* raw = mmap(nullptr, Length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
  if (start > base) munmap(raw, start - base);
  const uintptr_t end = base + Length + kHugePage;
  if (end > start + Length) munmap(reinterpret_cast<void*>(start + Length), end - (start + Length));
  madvise(reinterpret_cast<void*>(start), Length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

}  // namespace memory_cpp

namespace memory_cpp {

// AddressSanitizer guards only the heap's blocks: with it, every pixel block
// comes from the heap, unless a test asks for the mapped ones.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
std::atomic<bool> mapping{!kSanitized};

}  // namespace memory_cpp

bool PixelBlockIsMapped(size_t Bytes) { return memory_cpp::mapping && Bytes >= memory_cpp::kMappedFrom; }

void SetPixelBlocksMappedForTests(bool Mapped) {
  ReleaseKeptPixelBlocks();
  memory_cpp::mapping = Mapped;
}

namespace memory_cpp {

// The bytes of the pixel blocks in use, and the most there were at once.
std::atomic<size_t> inUse{0}, peak{0};

void* Counted(void* Block, size_t Bytes) {
  if (!Block) return nullptr;
  const size_t now = inUse += Bytes;
  size_t most = peak.load();
  while (now > most && !peak.compare_exchange_weak(most, now)) {
  }
  return Block;
}

void* Allocate(size_t Bytes, bool Zero) {
  if (!PixelBlockIsMapped(Bytes)) return Zero ? std::calloc(Bytes ? Bytes : 1, 1) : std::malloc(Bytes ? Bytes : 1);
  const size_t length = MappedLength(Bytes);
  if (length < Bytes) return nullptr;
  if (void* block = TakeKept(length)) {
    if (Zero) std::memset(block, 0, Bytes);
    return block;
  }
  return MapBlock(length);
}

}  // namespace memory_cpp

void* AllocatePixelBlock(size_t Bytes, bool Zero) {
  return memory_cpp::Counted(memory_cpp::Allocate(Bytes, Zero), Bytes);
}

size_t PixelBlockBytesInUse() { return memory_cpp::inUse; }
size_t PixelBlockBytesPeak() { return memory_cpp::peak; }
void ResetPixelBlockPeak() { memory_cpp::peak = memory_cpp::inUse.load(); }

void FreePixelBlock(void* Block, size_t Bytes) {
  using namespace memory_cpp;
  if (!Block) return;
  inUse -= Bytes;
  if (!PixelBlockIsMapped(Bytes)) {
    std::free(Block);
    return;
  }
  const size_t length = MappedLength(Bytes);
  std::vector<TKept> release;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (length <= kKeptLimit) {
      kept.push_back({Block, length});
      keptBytes += length;
    } else {
      release.push_back({Block, length});
    }
    while (keptBytes > kKeptLimit) {
      release.push_back(kept.front());
      keptBytes -= kept.front().Length;
      kept.erase(kept.begin());
    }
  }
  for (const TKept& k : release) munmap(k.Block, k.Length);
}

size_t KeptPixelBlockBytes() {
  std::lock_guard<std::mutex> hold(memory_cpp::keptLock);
  return memory_cpp::keptBytes;
}

void ReleaseKeptPixelBlocks() {
  using namespace memory_cpp;
  std::vector<TKept> release;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    release.swap(kept);
    keptBytes = 0;
  }
  for (const TKept& k : release) munmap(k.Block, k.Length);
}
