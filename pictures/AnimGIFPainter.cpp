// AnimGIF::TGIFPainter: plays a picture's frames onto a canvas with their
// delays, disposal methods and loop count; and the picture's operations that
// start, stop and wait for its painters.
#include <algorithm>
#include <cmath>
#include <utility>

#include "pictures/AnimGIF.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

namespace AnimGIF {

namespace animgif_painter {

// The painter whose synchronised step the GUI thread is running now; a wait
// for painters started from inside that step cannot wait for it.
TGIFPainter* RunningStep = nullptr;

bool HasOption(TGIFDrawOptions Options, TGIFDrawOption O) { return (Options & GIFDrawBit(O)) != 0; }

std::unique_ptr<TBitmap> NewBuffer(int32_t Width, int32_t Height, TColor Color) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(Width, Height);
  b->Canvas()->Brush()->SetColor(Color);
  b->Canvas()->FillRect(TRect{0, 0, Width, Height});
  return b;
}

// a * b / c rounded to the nearest (halves away from zero); false when the
// result does not fit 32 bits.
bool MulDivChecked(int64_t a, int64_t b, int64_t c, int32_t& Result) {
  const long double r = std::round(static_cast<long double>(a) * b / c);
  if (r > INT32_MAX || r < INT32_MIN) return false;
  Result = int32_t(r);
  return true;
}

}  // namespace animgif_painter

using namespace animgif_painter;

// One round of a GUI-thread wait for painters: runs their synchronised steps
// and yields. False when a WM_QUIT was waiting; it is taken off the queue and
// its exit code kept in QuitCode.
bool PumpForPainters(bool LookForQuit, int& QuitCode) {
  MSG msg;
  if (LookForQuit && PeekMessage(&msg, HWND{}, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    QuitCode = int(msg.wParam);
    return false;
  }
  CheckSynchronize(1);
  return true;
}


// ---------------------------------------------------------------- painter

TGIFPainter::TGIFPainter(TGIFPainter** PainterRef, TGIFDrawOptions Options, const TRect& Rect, TCanvas* Canvas,
                         TGIFImage* Picture)
    : TThread(true),
      FImage(Picture),
      FCanvas(Canvas),
      FRect(Rect),
      FDrawOptions(Options),
      FAnimationSpeed(Picture->AnimationSpeed),
      FPainterRef(nullptr) {
  FreeOnTerminate = true;
  OnTerminate = [this](TObject* Sender) { PainterTerminated(Sender); };
  if (HasOption(Options, gdoAnimate) && HasOption(Options, gdoThreaded) && Picture->Count() > 1 && FAnimationSpeed >= 0)
    FEventHandle = std::make_unique<TEvent>(false, false);
  if (Picture->DrawBackgroundColor != clNone) FBackgroundColor = Picture->DrawBackgroundColor;
  else if (Picture->GlobalColorMap()->Count() == 0) FBackgroundColor = clWindow;
  else FBackgroundColor = Picture->ScreenBackgroundColor();

  uint32_t disposals = HasOption(Options, gdoClearOnFirstFrame) ? 1u << 2 : 0u;
  for (int32_t i = 0; i < Picture->Count(); ++i)
    if (TGIFGraphicControlExtension* g = Picture->SubImage(i)->GraphicControlExtension())
      disposals |= 1u << g->Disposal();
  const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  const TRect whole{0, 0, w, h};
  if ((disposals & (1u << 2)) && HasOption(Options, gdoTransparent)) {
    FBackground = NewBuffer(w, h, FBackgroundColor);
    FBackground->Canvas()->CopyRect(whole, Canvas, Rect);
  }
  if (disposals & ((1u << 2) | (1u << 3))) {
    FBackupBuffer = NewBuffer(w, h, FBackgroundColor);
    FBackupBuffer->Canvas()->CopyRect(whole, Canvas, Rect);
    FFrameBuffer = NewBuffer(w, h, FBackgroundColor);
  }
  FPainterRef = PainterRef;
  if (FPainterRef) *FPainterRef = this;
}

TGIFPainter::~TGIFPainter() {
  // A threaded painter has cleaned up on the GUI thread when it ended.
  if (!IsThreaded() || FImage) PainterTerminated(this);
}

void TGIFPainter::StartPainting() {
  if (IsThreaded()) Start();
}

void TGIFPainter::StopPainting() {
  Terminate();
  if (!IsThreaded()) return;
  if (FEventHandle) FEventHandle->SetEvent();
  SetPriority(tpNormal);
  if (Suspended()) Start();
}

void TGIFPainter::PainterTerminated(TObject*) {
  if (FImage) {
    TList* list = FImage->Painters()->LockList();
    if (FPainterRef && *FPainterRef == this) *FPainterRef = nullptr;
    list->Remove(this);
    FImage->Painters()->UnlockList();
  }
  FImage = nullptr;
  FPainterRef = nullptr;
  FBackupBuffer.reset();
  FFrameBuffer.reset();
  FBackground.reset();
  FEventHandle.reset();
  // What a threaded run raised reaches the application's handler here, on
  // the GUI thread; an unthreaded one is raised by CreatePainter.
  if (FCaptured && IsThreaded()) {
    std::exception_ptr e = std::exchange(FCaptured, nullptr);
    try {
      std::rethrow_exception(e);
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
  }
}

void TGIFPainter::RunSynchronized(const std::function<void()>& Step) {
  if (Terminated()) return;
  auto run = [&] {
    if (Terminated()) return;
    TGIFPainter* outer = std::exchange(RunningStep, this);
    struct Restore {
      TGIFPainter* p;
      ~Restore() { RunningStep = p; }
    } restore{outer};
    Step();
  };
  if (IsThreaded()) Synchronize(run);
  else run();
}

void TGIFPainter::Fire(const TNotifyEvent& Event) {
  if (Event) RunSynchronized([&] { Event(this); });
}

void TGIFPainter::WaitFrame(int32_t& WaitTime) {
  if (IsThreaded()) {
    if (WaitTime > 0 || FAnimationSpeed == 0) {
      FLastWaitMs = WaitTime;
      // The deadline is fixed before the wait is counted as started, so that
      // whoever watches the count and then moves the clock moves it from the
      // time the wait counts from.
      const uint64_t deadline = WaitTime < 0 ? 0 : GetTickCount64() + uint64_t(WaitTime);
      ++FWaits;
      const TWaitResult r = !FEventHandle         ? wrTimeout
                            : WaitTime < 0       ? FEventHandle->WaitFor(INFINITE)
                                                 : FEventHandle->WaitForClockUntil(deadline);
      if (r == wrSignaled) {
        FLastWait = 0;
        FTimeMark = GetTickCount();
      }
    }
    return;
  }
  if (WaitTime <= 0) WaitTime = 1;
  FLastWaitMs = WaitTime;
  while (WaitTime > 0 && !Terminated()) {
    const uint32_t before = GetTickCount();
    Sleep(uint32_t(std::min(WaitTime, 100)));
    WaitTime -= int32_t(GetTickCount() - before);
    MSG msg;
    while (!Terminated() && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        Terminate();
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

void TGIFPainter::Execute() {
  const bool threaded = IsThreaded();
  // The picture's frames are read on the GUI thread only: a threaded
  // painter asks for what it needs there, so that the picture may change
  // between frames without a race.
  auto onGui = [&](const std::function<void()>& Step) {
    if (threaded) Synchronize(Step);
    else Step();
  };
  try {
    if (HasOption(FDrawOptions, gdoCheckCanvas)) onGui([&] { FSavedDC = FCanvas->Handle(); });
    ActiveFrame = 0;
    Fire(OnAnimationStart);
    FStarted = false;
    int32_t loopCounter = 1, loopStart = 0;
    bool loopSeen = false;
    int32_t waitTime = threaded ? 0 : 1;
    FPreviousDisposal = 1;
    FTimeMark = GetTickCount();
    FLastWait = 0;
    const bool forever = HasOption(FDrawOptions, gdoLoopForever);
    while ((loopCounter != 0 || forever) && !Terminated()) {
      ActiveFrame = loopStart;
      if (FStarted) Fire(OnLoopStart);
      int32_t painted = 0;
      while (!Terminated()) {
        TGIFSubImage* frame = nullptr;
        onGui([&] {
          if (FImage && ActiveFrame >= 0 && ActiveFrame < FImage->Count() && !FImage->SubImage(ActiveFrame)->Empty())
            frame = FImage->SubImage(ActiveFrame);
        });
        if (!frame) break;  // past the end, or an empty frame ends the pass
        if (waitTime > 0) {
          onGui([&] {
            if (FImage) frame->SubImageBitmap();
          });
          const uint32_t now = GetTickCount();
          if (FAnimationSpeed > 0) {
            // Half of what the last wait overran is taken off this one.
            const int64_t overrun = (int64_t(uint32_t(now - FTimeMark)) - FLastWait) / 2;
            if (MulDivChecked(int64_t(waitTime) * GIFDelayUnitMs - overrun, 100, FAnimationSpeed, waitTime)) {
              FLastWait = waitTime;
            } else {
              waitTime = GIFMaxFrameDelay * GIFDelayUnitMs;
              FLastWait = 0;
            }
          } else {
            waitTime = threaded ? -1 : GIFMaxFrameDelay * GIFDelayUnitMs;
          }
          FTimeMark = now;
          WaitFrame(waitTime);
        } else {
          Sleep(0);
        }
        if (Terminated()) break;
        Fire(OnFramePaint);
        if (Terminated()) break;

        FDisposal = 1;
        int32_t delay = 0;
        bool hasControl = false;
        onGui([&] {
          if (!FImage) return;
          TGIFExtensionList* exts = frame->Extensions();
          for (int32_t i = 0; i < exts->Count(); ++i) {
            TGIFExtension* e = exts->Extensions(i);
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(e)) {
              if (loopSeen) continue;
              loopSeen = true;
              loopCounter = threaded && (loop->Loops == 0 || forever) ? -1 : int32_t(loop->Loops);
              loopStart = ActiveFrame;
            } else if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(e)) {
              FDisposal = g->Disposal();
            }
          }
          if (TGIFGraphicControlExtension* g = frame->GraphicControlExtension()) {
            hasControl = true;
            delay = g->Delay();
          }
        });
        RunSynchronized([&] { DoPaint(); });
        FPreviousDisposal = FDisposal;
        if (Terminated()) break;
        ++painted;

        waitTime = GIFDefaultFrameDelay;
        if (hasControl && delay > 0) {
          waitTime = std::max(delay, GIFMinFrameDelay);
          if (!threaded) waitTime = std::min(waitTime, GIFMaxFrameDelay);
        }
        const int32_t shown = ActiveFrame;
        Fire(OnFramePainted);
        if (Terminated()) break;
        if (ActiveFrame == shown) ++ActiveFrame;
        if (!HasOption(FDrawOptions, gdoAnimate)) break;
      }
      // A pass that paints nothing (an empty frame where the loop starts)
      // would repeat for ever without showing anything.
      if (painted == 0) break;
      if (loopCounter > 0) --loopCounter;
      if (!(HasOption(FDrawOptions, gdoAnimate) && HasOption(FDrawOptions, gdoLoop))) break;
    }
    ActiveFrame = -1;
    Fire(OnAnimationEnd);
  } catch (const Exception&) {
    Terminate();
    FCaptured = std::current_exception();
  }
}

// ------------------------------------------------------------- paint steps

void TGIFPainter::DoPaint() {
  if (!FImage || ActiveFrame < 0 || ActiveFrame >= FImage->Count()) return;
  if (FBackupBuffer) DoPaintBuffered();
  else DoPaintFrame();
}

void TGIFPainter::DoPaintFrame() {
  FImage->SubImage(ActiveFrame)
      ->DrawSubImage(FCanvas, FRect, HasOption(FDrawOptions, gdoTransparent), HasOption(FDrawOptions, gdoTile));
  FStarted = true;
}

void TGIFPainter::DoPaintBuffered() {
  if (HasOption(FDrawOptions, gdoCheckCanvas)) {
    const DWORD kind = GetObjectType(FSavedDC);
    if (kind != OBJ_DC && kind != OBJ_MEMDC) {
      Terminate();
      return;
    }
  }
  TGIFSubImage* frame = FImage->SubImage(ActiveFrame);
  const bool clearFirst = HasOption(FDrawOptions, gdoClearOnFirstFrame) && ActiveFrame == 0;
  const TRect whole{0, 0, FRect.Right - FRect.Left, FRect.Bottom - FRect.Top};
  TCanvas* surface = nullptr;
  TRect area = whole;
  bool copy = false, fromBackup = false;
  if (FDisposal <= 2) {
    surface = FBackupBuffer->Canvas();
    copy = true;
  } else if (FDisposal == 3 && FPreviousDisposal < 2) {
    surface = FCanvas;
    area = FRect;
  } else if (FDisposal == 3 && FPreviousDisposal <= 3) {
    surface = FFrameBuffer->Canvas();
    copy = true;
    fromBackup = true;
  } else {
    return;  // disposal methods this painter does not know
  }
  HPALETTE pal = frame->SubImagePalette();
  if (!pal) pal = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  HDC dc = surface->Handle();
  HPALETTE oldPal = SelectPalette(dc, pal, FALSE);
  RealizePalette(dc);
  if (clearFirst) RestoreBackup(frame);
  if (fromBackup) {
    surface->CopyMode = SRCCOPY;
    surface->CopyRect(whole, FBackupBuffer->Canvas(), whole);
  }
  frame->DrawSubImage(surface, area, HasOption(FDrawOptions, gdoTransparent), HasOption(FDrawOptions, gdoTile));
  if (copy) {
    FCanvas->CopyMode = SRCCOPY;
    FCanvas->CopyRect(FRect, surface, whole);
  }
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  if (FDisposal == 2) RestoreBackup(frame);
  FStarted = true;
}

// Puts the background back under the frame's area in the backup buffer. The
// buffers start at (0, 0) whatever the target rectangle.
void TGIFPainter::RestoreBackup(TGIFSubImage* Frame) {
  TCanvas* c = FBackupBuffer->Canvas();
  const TRect whole{0, 0, FRect.Right - FRect.Left, FRect.Bottom - FRect.Top};
  const int32_t W = FImage->Width(), H = FImage->Height();
  const bool tile = HasOption(FDrawOptions, gdoTile) && W > 0 && H > 0;
  auto eachTile = [&](const std::function<void(const TRect&)>& Fn) {
    for (int32_t x = 0; x < whole.Right; x += W)
      for (int32_t y = 0; y < whole.Bottom; y += H)
        Fn(TRect{x + Frame->Left(), y + Frame->Top(), x + Frame->Left() + Frame->Width(),
                 y + Frame->Top() + Frame->Height()});
  };
  if (HasOption(FDrawOptions, gdoTransparent)) {
    if (!FBackground) return;
    c->CopyMode = SRCCOPY;
    auto restore = [&](const TRect& r) { c->CopyRect(r, FBackground->Canvas(), r); };
    if (tile) eachTile(restore);
    else restore(Frame->ScaleSubImageRect(whole));
    return;
  }
  if (tile && Frame->Width() != W && Frame->Height() != H) {
    c->Brush()->SetColor(FImage->DrawBackgroundColor != clNone ? FImage->DrawBackgroundColor : FBackgroundColor);
    eachTile([&](const TRect& r) { c->FillRect(r); });
    return;
  }
  c->Brush()->SetColor(FBackgroundColor);
  c->FillRect(Frame->ScaleSubImageRect(whole));
}

// ------------------------------------------------------ picture operations

TGIFPainter* TGIFImage::CreatePainter(TGIFPainter** PainterRef, TCanvas* ACanvas, TGIFDrawOptions Options,
                                      const TRect& Rect) {
  if (PainterRef) *PainterRef = nullptr;
  if (Empty() || Rect.Left >= Rect.Right || Rect.Top >= Rect.Bottom) return nullptr;
  if (Count() == 1) Options &= TGIFDrawOptions(~(GIFDrawBit(gdoThreaded) | GIFDrawBit(gdoAnimate)));
  auto* p = new TGIFPainter(PainterRef, Options, Rect, ACanvas, this);
  FPainters->Add(p);
  p->OnAnimationStart = OnAnimationStart;
  p->OnFramePaint = OnFramePaint;
  p->OnFramePainted = OnFramePainted;
  p->OnLoopStart = OnLoopStart;
  p->OnAnimationEnd = OnAnimationEnd;
  if (p->IsThreaded()) {
    p->SetPriority(PainterPriority);
    return p;
  }
  std::exception_ptr error;
  try {
    p->Execute();
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) error = std::exchange(p->FCaptured, nullptr);
  delete p;
  if (PainterRef) *PainterRef = nullptr;
  if (error) std::rethrow_exception(error);
  return nullptr;
}

void TGIFImage::StopDrawPainter() {
  int quitCode = 0;
  while (true) {
    FPainters->LockList();
    TGIFPainter* p = FDrawPainter;
    if (!p || p == RunningStep) {
      if (p) p->StopPainting();
      FPainters->UnlockList();
      break;
    }
    p->StopPainting();
    const bool threaded = p->IsThreaded();
    FPainters->UnlockList();
    if (!threaded) break;
    if (!PumpForPainters(true, quitCode)) {
      PostQuitMessage(quitCode);
      return;
    }
  }
  FreeRenderedBitmap();
}

void TGIFImage::StopAllPainters() {
  bool quit = false;
  int quitCode = 0;
  while (true) {
    int32_t threaded = 0;
    TList* list = FPainters->LockList();
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
      auto* p = static_cast<TGIFPainter*>(list->Items(i));
      p->StopPainting();
      // A painter whose step is running now ends once that step returns; it
      // forgets the picture when the picture goes.
      if (p->IsThreaded() && p != RunningStep) ++threaded;
    }
    FPainters->UnlockList();
    if (threaded == 0) break;
    // Even after a quit message the painters are waited for, so that none
    // outlives its picture; the message is posted again at the end.
    if (!PumpForPainters(!quit, quitCode)) quit = true;
  }
  if (quit) PostQuitMessage(quitCode);
  FreeRenderedBitmap();
}

}  // namespace AnimGIF
