// Video files frame by frame, the capture graph, the acquisition objects and
// acquired bitmaps.
#include <cmath>
#include <cstdint>
#include <string>

#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/ieds.h"
#include "imagelib/io/ietwain.h"
#include "imagelib/io/iewia.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"

// Loads single video frames into the work bitmap, hands out the capture and WIA objects, and takes
// in acquired bitmaps. OpenMediaFile builds the graph and works out the frame count, the position
// step and the delay that LoadFromMediaFile then relies on. Aborting stays true when a file has no
// duration, and a load sets it for an index out of range. The capture and WIA objects are created
// on first request and reused by later ones.
int32_t TPictorIO::OpenMediaFile(const std::string& FileName) {
  if (fMediaFile) CloseMediaFile();
  Aborting = true;
  fMediaFrameCount = 0;
  fMediaFile = std::make_unique<TIEDirectShow>();
  TIEDirectShow* m = fMediaFile.get();
  m->SourceFileName = FileName;
  m->EnableSampleGrabber = true;
  m->Connect();
  m->Pause();
  m->SetTimeFormat(dtfMediaTime);
  // Media time counts units of 100 ns. It is read before the switch to frames because the test
  // below compares the two durations.
  const int64_t d = m->GetDuration();
  // A file without duration stays open, useless, until CloseMediaFile.
  if (d == 0) return 0;
  m->SetTimeFormat(dtfFrame);
  int64_t f = m->GetDuration();
  const int64_t t = m->GetAverageFrameTime();
  // With d = 100000000 (10 s) and t = 400000, f becomes 250 and the step 400000, so frame 3 is
  // sought at 1200000.
  if (f == d && t != 0) {
    // The graph kept media time: frames are steps of one frame time.
    f = d / t;
    fMediaFrameStep = int32_t(t);
  } else {
    fMediaFrameStep = 1;
  }
  // Milliseconds per frame: 10 s over 250 frames gives 40.
  fMediaFrameDelay = f != 0 ? (double(d) / 10000000.0) / double(f) * 1000.0 : 0;
  Aborting = false;
  fMediaFrameCount = int32_t(f);
  fParams->MediaFrameCount = int32_t(f);
  fParams->FileType = 0;
  fParams->FileName = FileName;
  int32_t w = 0, h = 0;
  std::string name;
  m->GetCurrentVideoFormat(w, h, name);
  fParams->Width = w;
  fParams->Height = h;
  return int32_t(f);
}

void TPictorIO::LoadFromMediaFile(int32_t Index) {
  if (!fMediaFile) return;
  // The graph would show its last frame for any later index.
  Aborting = Index < 0 || Index >= fMediaFrameCount;
  if (Aborting) return;
  fParams->SetImageIndex(Index);
  fMediaFile->SetPosition(int64_t(Index) * fMediaFrameStep);
  fMediaFile->GetSample(fWorkBitmap);
  fParams->MediaFrameDelay = int32_t(Round(fMediaFrameDelay));
  UpdateAttachedView();
}

void TPictorIO::CloseMediaFile() {
  if (!fMediaFile) return;
  fMediaFile->Disconnect();
  fMediaFile.reset();
}

TIEDirectShow* TPictorIO::GetDirectShow() {
  if (!fDirectShow) {
    fDirectShow = std::make_unique<TIEDirectShow>();
    // A view without a window handle is left alone here; SyncDShowNotifyWindow sets the window
    // later and also follows a changed handle.
    if (fAttachedPictor && fAttachedPictor->HandleAllocated())
      fDirectShow->SetNotifyWindow(fAttachedPictor->Handle(), IEM_NEWFRAME, IEM_EVENT);
  }
  return fDirectShow.get();
}

void TPictorIO::SyncDShowNotifyWindow() {
  if (!fAttachedPictor || !fDirectShow) return;
  const HWND h = fAttachedPictor->Handle();
  if (h != fDirectShow->NotifyWindow()) fDirectShow->SetNotifyWindow(h, IEM_NEWFRAME, IEM_EVENT);
}

TIEWia* TPictorIO::GetWia() {
  if (!fWia) {
    fWia = std::make_unique<TIEWia>(this);
    fWia->OnTransferProgress = [this](int32_t Percent) {
      // Aborting is read after the progress call, so a handler that sets it is heeded in the same
      // step.
      DoProgress(this, Percent);
      return !Aborting;
    };
  }
  return fWia.get();
}

void TPictorIO::DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}

void TPictorIO::ReceiveAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& ParamsOut) {
  if (!PrepareBitmap(0)) return;
  bool handled = false;
  DoAcquireBitmap(ABitmap, handled);
  // A handler that took the bitmap leaves the work bitmap and ParamsOut as they were.
  if (handled) return;
  ParamsOut = fParams.get();
  fWorkBitmap->Assign(ABitmap);
  if (AutoAdjustDPI) AdjustDPI();
  UpdateAttachedView();
}
