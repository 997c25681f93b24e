// Result codes and the component-object calls of ObjBase.h.
#include "platform/winapi/ObjBase.h"

#include <cstdlib>

namespace objbase_cpp {
thread_local uint32_t oleInitializeCalls = 0;
}  // namespace objbase_cpp

HRESULT OleInitialize(void* Reserved) {
  (void)Reserved;
  ++objbase_cpp::oleInitializeCalls;
  return S_OK;
}

uint32_t OleInitializeCount() { return objbase_cpp::oleInitializeCalls; }

void* CoTaskMemAlloc(size_t Size) { return std::malloc(Size ? Size : 1); }

void CoTaskMemFree(void* Block) { std::free(Block); }
