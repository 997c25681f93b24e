#pragma once
// Byte storage that leaves new bytes as they come: a buffer its user then
// writes whole is not written twice (zeroing a hundred megabytes costs as
// much as filling them).
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct TOverwriteAllocator {
  using value_type = T;
  TOverwriteAllocator() = default;
  template <class U>
  TOverwriteAllocator(const TOverwriteAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  // Made without a value: left as it comes.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const TOverwriteAllocator&, const TOverwriteAllocator&) { return true; }
};

using TOverwriteBytes = std::vector<uint8_t, TOverwriteAllocator<uint8_t>>;
