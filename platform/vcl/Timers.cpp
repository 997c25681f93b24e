// TTimer: a thread timer of the window layer, so it runs on the application
// clock and fires from the GUI thread's message loop.
#include <map>

#include "platform/vcl/Controls.h"

namespace timers_cpp {
std::map<UINT_PTR, TTimer*>& Live() {
  static std::map<UINT_PTR, TTimer*> m;
  return m;
}
}  // namespace timers_cpp

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

TTimer::~TTimer() {
  FEnabled = false;
  UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (FId) {
    KillTimer(nullptr, FId);
    timers_cpp::Live().erase(FId);
    FId = 0;
  }
  if (FEnabled && FInterval > 0 && !ComponentState().Contains(csDestroying)) {
    FId = SetTimer(nullptr, 0, FInterval, &TTimer::TimerProc);
    if (FId) timers_cpp::Live()[FId] = this;
  }
}

void TTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto& live = timers_cpp::Live();
  auto it = live.find(id);
  if (it == live.end()) return;
  TTimer* t = it->second;
  if (!ControlExceptionHandler) {
    t->Timer();
    return;
  }
  try {
    t->Timer();
  } catch (...) {
    ControlExceptionHandler(t);
  }
}

void TTimer::Timer() {
  if (FEnabled && OnTimer) OnTimer(this);
}
