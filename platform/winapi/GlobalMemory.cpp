// Global memory blocks: each handle is a heap record; the table of live
// handles guards every call against stale or foreign handles.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/OverwriteBytes.h"
#include "platform/winapi/WinBase.h"

namespace GlobalMemoryImpl {

// A handle is the address of one of these records, not of its bytes, so Data can move on a resize
// while the handle stays the same. Locks counts the GlobalLock calls not yet matched by
// GlobalUnlock.
struct Block {
  TOverwriteBytes Data;  // zeroed only when the block's maker asks
  UINT Flags = 0;
  int Locks = 0;
};

// Sizes up to and including 1 GiB pass; a larger request gets null before anything is allocated or
// changed.
constexpr size_t kMaxBlock = size_t(1) << 30;

std::mutex& GlobalMemLock() {
  static std::mutex m;
  return m;
}
std::unordered_map<HGLOBAL, std::unique_ptr<Block>>& Table() {
  static std::unordered_map<HGLOBAL, std::unique_ptr<Block>> t;
  return t;
}
// The caller must already hold GlobalMemLock, and the pointer is good only until the entry is
// erased. The handle is only compared as a key and never dereferenced, so a stale value simply
// yields null.
Block* Find(HGLOBAL h) {
  auto& t = Table();
  auto it = t.find(h);
  return it == t.end() ? nullptr : it->second.get();
}

}  // namespace GlobalMemoryImpl


HGLOBAL GlobalAlloc(UINT Flags, size_t Bytes) {
  if (Bytes > GlobalMemoryImpl::kMaxBlock) return nullptr;
  auto b = std::make_unique<GlobalMemoryImpl::Block>();
  if (Flags & GMEM_ZEROINIT)
    b->Data.assign(Bytes, 0);
  else
    b->Data.resize(Bytes);
  b->Flags = Flags;
  // The handle has to be taken before b is moved into the table, since b is null afterwards. The
  // mutex is needed only from the insertion on, because no other thread can know the block
  // earlier.
  HGLOBAL h = reinterpret_cast<HGLOBAL>(b.get());
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  GlobalMemoryImpl::Table().emplace(h, std::move(b));
  return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL Mem, size_t Bytes, UINT Flags) {
  if (Bytes > GlobalMemoryImpl::kMaxBlock) return nullptr;
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  GlobalMemoryImpl::Block* b = GlobalMemoryImpl::Find(Mem);
  // A resize may move the bytes, which would leave pointers handed out by GlobalLock dangling, so
  // a locked block is refused and stays unchanged.
  if (!b || b->Locks > 0) return nullptr;
  b->Data.resize(Bytes, 0);
  (void)Flags;
  return Mem;
}

void* GlobalLock(HGLOBAL Mem) {
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  GlobalMemoryImpl::Block* b = GlobalMemoryImpl::Find(Mem);
  // An empty block has no address to give; it returns null without counting a lock, so no
  // GlobalUnlock is due.
  if (!b || b->Data.empty()) return nullptr;
  ++b->Locks;
  return b->Data.data();
}

BOOL GlobalUnlock(HGLOBAL Mem) {
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  GlobalMemoryImpl::Block* b = GlobalMemoryImpl::Find(Mem);
  if (!b || b->Locks == 0) return FALSE;
  // TRUE means still locked: with two locks the first call returns TRUE and the second FALSE.
  // FALSE therefore also covers the normal last unlock, not just a bad handle.
  return --b->Locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL Mem) {
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  GlobalMemoryImpl::Block* b = GlobalMemoryImpl::Find(Mem);
  return b ? b->Data.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL Mem) {
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  // Success is null; an unknown handle comes back unchanged as the sign of failure.
  return GlobalMemoryImpl::Table().erase(Mem) ? nullptr : Mem;
}

HGLOBAL GlobalHandle(const void* Mem) {
  if (!Mem) return nullptr;
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  // This is a linear search that matches only the first byte of a block; a pointer into its middle
  // finds nothing.
  for (auto& [h, b] : GlobalMemoryImpl::Table())
    if (!b->Data.empty() && b->Data.data() == Mem) return h;
  return nullptr;
}

std::vector<uint8_t> GlobalBytes(HGLOBAL Mem) {
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  GlobalMemoryImpl::Block* b = GlobalMemoryImpl::Find(Mem);
  return b ? std::vector<uint8_t>(b->Data.begin(), b->Data.end()) : std::vector<uint8_t>{};
}

HGLOBAL GlobalFromBytes(const void* Data, size_t Size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, Size);
  // A zero-size block is valid but GlobalLock gives null for it, so the copy must be skipped. The
  // mutex is not recursive, so this function leaves the locking to the calls it makes.
  if (!h || Size == 0) return h;
  void* p = GlobalLock(h);
  std::memcpy(p, Data, Size);
  GlobalUnlock(h);
  return h;
}

size_t GlobalBlockCount() {
  std::lock_guard<std::mutex> g(GlobalMemoryImpl::GlobalMemLock());
  return GlobalMemoryImpl::Table().size();
}
