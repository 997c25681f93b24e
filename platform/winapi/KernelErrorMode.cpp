// The process error mode: kept, never acted upon.
#include <atomic>

#include "platform/winapi/WinBase.h"

namespace kernel_error_mode {
std::atomic<UINT> mode{0};
}  // namespace kernel_error_mode

UINT SetErrorMode(UINT Mode) { return kernel_error_mode::mode.exchange(Mode); }
UINT GetErrorMode() { return kernel_error_mode::mode.load(); }
