// The transition object of the views: creation, the tick, the curves, the
// end of a transition, the object's own step routines and pan and zoom.
#include "imagelib/proc/ietransitions.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"

namespace pictorproc_Transitions_cpp {

TBitmap* NewFrameBitmap() {
  auto* b = new TBitmap();
  b->SetPixelFormat(pf24bit);
  b->SetSize(1, 1);
  return b;
}

}  // namespace pictorproc_Transitions_cpp

TIETransitionEffects::TIETransitionEffects(TIEView* Owner) : fOwner(Owner) {
  using namespace pictorproc_Transitions_cpp;
  fOldBitmap = NewFrameBitmap();
  fNewBitmap = NewFrameBitmap();
  fFrameBitmap = NewFrameBitmap();
  fTimer = new TTimer(Owner);
  fTimer->SetEnabled(false);
  fTimer->OnTimer = [this](TObject* Sender) { TimerTick(Sender); };
  fTimer->SetInterval(1);
}

TIETransitionEffects::~TIETransitionEffects() {
  fOldRows.clear();
  fNewRows.clear();
  fFrameRows.clear();
  delete fTimer;
  fTimer = nullptr;
  delete fOldBitmap;
  fOldBitmap = nullptr;
  delete fNewBitmap;
  fNewBitmap = nullptr;
  delete fFrameBitmap;
  fFrameBitmap = nullptr;
}

void TIETransitionEffects::Stop() {
  if (!fRunning || fTransitionType == iettNone) return;
  fTimer->SetEnabled(false);
  fRunning = false;
  fFrameBitmap->SetSize(1, 1);
  fOldBitmap->SetSize(1, 1);
  fNewBitmap->SetSize(1, 1);
  fOwner->DecPaintLock();
  if (fUpdateOnStop) fOwner->Update();
  if (OnTransitionStop) OnTransitionStop(fOwner);
}

void TIETransitionEffects::TimerTick(TObject* Sender) {
  (void)Sender;
  if (!fRunning) return;
  if (OnTransitionStep) OnTransitionStep(fOwner, fStep);
  ++fFrameCount;
  DrawFrame(fStep);
  CopyToOwner(fFrameBitmap);
  const uint32_t elapsed = GetTickCount() - fStartTick;
  if (elapsed >= uint32_t(fDuration)) {
    if (fUpdateOnStop && fTransitionType != iettPanZoom) CopyToOwner(fNewBitmap);
    Stop();
  }
  fStep = StepAt(fTiming, elapsed, uint32_t(fDuration), fStep);
}

int32_t TIETransitionEffects::StepAt(TIETransitionTimingKind Timing, uint32_t Elapsed, uint32_t Duration,
                                     int32_t Current) {
  const double t = Duration == 0 ? 1.0 : double(Elapsed) / double(Duration);
  double v;
  switch (Timing) {
    case ietmLinear: v = t * 1024; break;
    case ietmExponential: v = std::exp(5 * t - 2.718) / 10 * 1024; break;
    case ietmLogarithmic:
      // ln(10t) has no value at t = 0 and is negative below t = 0.0066:
      // such a Step draws as the start.
      if (t <= 0) return 0;
      v = (std::log(10 * t) + 2.718) / 5 * 1024;
      break;
    default: return Current;
  }
  if (!(v < 1024)) return 1024;
  if (v < 0) return 0;
  return int32_t(v);
}

void TIETransitionEffects::CopyToOwner(TBitmap* Bitmap) {
  if (!fOwner->HandleAllocated()) return;
  HWND wnd = fOwner->Handle();
  HDC dc = GetDC(wnd);
  if (!dc) return;
  BitBlt(dc, 0, 0, fFrameWidth, fFrameHeight, Bitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  ReleaseDC(wnd, dc);
}

void TIETransitionEffects::DrawFrame(int32_t Step) {
  (void)Step;
}
