#pragma once
// The most heap a piece of work holds at once, counted through
// AddressSanitizer's allocation hooks: every block the process allocates or
// frees, from any thread, moves the count (under AddressSanitizer every
// pixel block comes from the heap too). Without AddressSanitizer nothing is
// counted and Counting() is false: a test that bounds a peak skips then.
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VTEST_HEAP_PEAK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTEST_HEAP_PEAK 1
#endif
#endif

#ifdef VTEST_HEAP_PEAK
// The sanitizer run-time's own interface (its header ships with clang only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* Pointer);
#endif

namespace vtest {

namespace heap_peak {

inline std::atomic<int64_t> held{0}, peak{0};

#ifdef VTEST_HEAP_PEAK
inline void OnMalloc(const volatile void*, size_t Size) {
  const int64_t now = held.fetch_add(int64_t(Size)) + int64_t(Size);
  int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}
inline void OnFree(const volatile void* Pointer) { held.fetch_sub(int64_t(__sanitizer_get_allocated_size(Pointer))); }
#endif

}  // namespace heap_peak

// Starts counting at construction; Rise() is the most the heap held above
// that point since then (or since the last Restart).
class HeapPeak {
 public:
  HeapPeak() { Restart(); }
  static bool Counting() {
#ifdef VTEST_HEAP_PEAK
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(heap_peak::OnMalloc, heap_peak::OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }
  void Restart() {
    Counting();
    base_ = heap_peak::held.load();
    heap_peak::peak = base_;
  }
  int64_t Rise() const { return heap_peak::peak.load() - base_; }

 private:
  int64_t base_ = 0;
};

}  // namespace vtest
