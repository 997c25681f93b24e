#pragma once
// Result codes and the few component-object calls the image library makes.
// Nothing here loads a component server: objects are plain C++ objects whose
// interfaces are abstract classes, asked for with dynamic_cast.
#include <cstddef>
#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT E_POINTER = int32_t(0x80004003u);
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
// The class has no server on this system.
constexpr HRESULT REGDB_E_CLASSNOTREG = int32_t(0x80040154u);

// The root of every object; its other interfaces come by dynamic_cast.
class IUnknown {
 public:
  virtual ~IUnknown() = default;
};

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Nothing to initialise: returns S_OK and counts the call on this thread.
HRESULT OleInitialize(void* Reserved);
// How often this thread called OleInitialize.
uint32_t OleInitializeCount();

// The allocator of blocks that an object hands to its caller (formats,
// pictures); CoTaskMemFree of nil does nothing.
void* CoTaskMemAlloc(size_t Size);
void CoTaskMemFree(void* Block);
