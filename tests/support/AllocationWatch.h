#pragma once
// Heap allocations watched while a test runs: the largest single block, and
// the most bytes held at once beyond those held when the watch began. Seen
// only under AddressSanitizer, whose allocator calls hooks on every malloc
// and free; elsewhere nothing is watched (kAllocationsWatched is false).
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VTEST_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTEST_ALLOCATION_HOOKS 1
#endif
#endif
#ifdef VTEST_ALLOCATION_HOOKS
// From the sanitizer's run-time (its header does not come with every
// compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* Block);
#endif

namespace vtest {

#ifdef VTEST_ALLOCATION_HOOKS
inline constexpr bool kAllocationsWatched = true;
#else
inline constexpr bool kAllocationsWatched = false;
#endif

namespace allocation_watch {
inline std::atomic<size_t> gLargest{0};
inline std::atomic<int64_t> gHeld{0}, gPeak{0};
inline void Raise(std::atomic<int64_t>& Peak, int64_t Value) {
  int64_t seen = Peak.load();
  while (Value > seen && !Peak.compare_exchange_weak(seen, Value)) {
  }
}
inline void OnMalloc(const volatile void*, size_t Size) {
  size_t seen = gLargest.load();
  while (Size > seen && !gLargest.compare_exchange_weak(seen, Size)) {
  }
  Raise(gPeak, gHeld.fetch_add(int64_t(Size)) + int64_t(Size));
}
inline void OnFree(const volatile void* Block) {
#ifdef VTEST_ALLOCATION_HOOKS
  // The hook runs before the block is released: its size is still known.
  gHeld.fetch_sub(int64_t(__sanitizer_get_allocated_size(Block)));
#else
  (void)Block;
#endif
}
}  // namespace allocation_watch

// Watches from its construction on; one watch at a time.
class TAllocationWatch {
 public:
  TAllocationWatch() {
#ifdef VTEST_ALLOCATION_HOOKS
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(allocation_watch::OnMalloc, allocation_watch::OnFree) != 0;
    Installed = installed;
#endif
    allocation_watch::gLargest = 0;
    allocation_watch::gHeld = 0;
    allocation_watch::gPeak = 0;
  }
  // Whether the hooks are in place (false without AddressSanitizer).
  bool Watching() const { return Installed; }
  // The largest block allocated since the watch began.
  size_t Largest() const { return allocation_watch::gLargest.load(); }
  // The most bytes held at once beyond those held when the watch began.
  size_t PeakGrowth() const { return size_t(allocation_watch::gPeak.load()); }

 private:
  bool Installed = false;
};

}  // namespace vtest
