// The thumbnail view's loading: synchronous loads of one entry, pages of
// documents, and background loads of the visible cells. A background load
// decodes and reduces on its own worker thread and hands the result to the
// GUI thread, which stores it in the entry that started the load (found by
// its serial, whatever inserts and deletes happened meanwhile) or drops it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "imagelib/io/iemio.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/iemview.h"
#include "platform/rtl/SysUtils.h"

// What a load needs from the view, taken when it is queued.
struct TIEMPendingLoad {
  uint64_t Serial = 0;
  std::string FileName;
  TColor Background = clBtnFace;
  TIEMReduceSettings Reduce;
  bool ThumbnailOnly = false;
  bool ApplyEXIFOrientation = false;
  int32_t PoolSize = 5;
};

// One background load. State: the entry is loading (>= 0), -2 aborted, -1
// finished (its worker has ended and its result was taken by the GUI thread).
struct TIEMLoadJob {
  TIEMPendingLoad Load;
  std::unique_ptr<TIEBitmap> Bitmap;
  std::unique_ptr<TPictorIO> IO;
  std::unique_ptr<TIEBitmap> Reduced;
  std::atomic<int32_t> State{0};
  std::atomic<bool> Abort{false};
  std::atomic<bool> WorkerDone{false};
  bool Failed = false;
  std::thread Worker;
};

// The view's loader thread: starts the pending loads, at most ThreadPoolSize
// at once, and frees finished ones. It sleeps while there is nothing to do.
class TIEStarter : public TThread {
 public:
  explicit TIEStarter(TPictorMView* View) : TThread(true), fView(View) {}
  ~TIEStarter() override { StopThread(); }
  void Wake() {
    {
      std::lock_guard<std::mutex> l(fWakeMutex);
      fWoken = true;
    }
    fWake.notify_all();
  }
  void Stop() {
    Terminate();
    Wake();
    if (Suspended()) Resume();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      fView->StarterStep();
      std::unique_lock<std::mutex> l(fWakeMutex);
      bool idle = fView->PendingLoadCount() == 0 && fView->RunningLoadCount() == 0;
      std::chrono::steady_clock::duration keep{};
      if (fView->KeepReadDue(keep) || keep.count() > 0)
        fWake.wait_for(l, std::max(keep, std::chrono::steady_clock::duration(std::chrono::milliseconds(1))),
                       [&] { return fWoken || Terminated(); });
      else if (idle)
        fWake.wait(l, [&] { return fWoken || Terminated(); });
      else
        fWake.wait_for(l, std::chrono::milliseconds(50), [&] { return fWoken || Terminated(); });
      fWoken = false;
    }
  }

 private:
  TPictorMView* fView;
  std::mutex fWakeMutex;
  std::condition_variable fWake;
  bool fWoken = false;
};

void TIEStarterDeleter::operator()(TIEStarter* Starter) const { delete Starter; }

namespace iemview_load_cpp {

// The decimal page number after "::", 0 when unreadable.
int32_t PageOf(const std::string& Name, size_t Sep) {
  try {
    return std::max(0, std::stoi(Name.substr(Sep + 2)));
  } catch (...) {
    return 0;
  }
}

void ApplyLoadSettings(TPictorIO* IO, const TIEMPendingLoad& L) {
  IO->SetBackground(L.Background);
  TIOParamsVals* p = IO->Params();
  if (L.Reduce.StoreType == ietThumb) {
    p->JPEGScale = 0;
    p->SetThumbnailOnly(L.ThumbnailOnly);
    p->SetRAWThumbnailOnly(L.ThumbnailOnly);
    p->JPEGDCTMethod = 1;
    p->Width = L.Reduce.ThumbWidth;
    p->Height = L.Reduce.ThumbHeight;
  } else {
    p->JPEGScale = 1;
  }
  p->JPEGAutoOrient = L.ApplyEXIFOrientation;
  p->TIFFAutoOrient = L.ApplyEXIFOrientation;
  // A grey page then takes a byte a pixel to read, place and reduce where
  // its 24-bit picture took three.
  IO->TIFFGreyAs8Bit = L.Reduce.ReducesGreyAsOneChannel();
}

// Whether IO's picture is a grey TIFF page read as one byte a pixel at the
// view's asking: it stands for the 24-bit picture with that grey in every
// channel.
bool GreyOf24(TPictorIO* IO) {
  return IO->TIFFGreyAs8Bit && IO->Params()->FileType == iefTIFF && IO->GetIEBitmap() &&
         IO->GetIEBitmap()->PixelFormat() == ie8g;
}

// The calling thread yields to threads of normal priority: a decode never
// holds up painting or input on the GUI thread.
void LowerThisThread() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10); }

void OriginalSize(TPictorIO* IO, int32_t& W, int32_t& H) {
  const TIOParamsVals* p = IO->Params();
  if (p->FileType == iefJPEG && p->JPEGFullWidth > 0) {
    W = p->JPEGFullWidth;
    H = p->JPEGFullHeight;
  } else {
    W = p->Width;
    H = p->Height;
  }
}

}  // namespace iemview_load_cpp

using namespace iemview_load_cpp;

// ---------------------------------------------------------------------------

void TPictorMView::StartLoaderThread() {
  fStarter.reset(new TIEStarter(this));
  fStarter->Start();
}

void TPictorMView::StopLoaderThread() {
  {
    TIEMLoaderLockGuard lock;
    fStopping = true;
  }
  // Every worker ends before the queued completions that name this view go.
  std::vector<std::shared_ptr<TIEMLoadJob>> jobs;
  {
    TIEMLoaderLockGuard lock;
    jobs.swap(fRunning);
    fRunningCount = 0;
    fPending.clear();
    fPendingCount = 0;
  }
  for (auto& j : jobs) {
    j->Abort = true;
    if (j->Worker.joinable()) j->Worker.join();
  }
  if (fStarter) {
    fStarter->Stop();
    TThread::RemoveQueuedEvents(fStarter.get());
    fStarter.reset();
  }
}

void TPictorMView::WakeStarter() {
  if (fStarter) fStarter->Wake();
}

TIEMPendingLoad TPictorMView::MakePendingLoad(TIEMImageInfoRec* E) const {
  TIEMPendingLoad l;
  l.Serial = E->Serial;
  l.FileName = E->FileName;
  l.Background = E->Background;
  l.Reduce = ReduceSettings();
  l.ThumbnailOnly = fThumbWidth <= 200 && fThumbHeight <= 200 && UseEmbeddedThumbnails;
  l.ApplyEXIFOrientation = ApplyEXIFOrientation;
  l.PoolSize = ThreadPoolSize;
  return l;
}

bool TPictorMView::CanReloadImage(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return false;
  return (e->ImageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || !e->FileName.empty();
}

TPictorIO* TPictorMView::GetMultiPageIO(const std::string& Name) {
  const std::string file = Name.substr(0, Name.find("::"));
  for (auto& io : fMultiPageIOs)
    if (io->Params()->FileName == file) return io.get();
  auto io = std::make_unique<TPictorIO>(nullptr);
  io->Params()->FileName = file;
  fMultiPageIOs.push_back(std::move(io));
  return fMultiPageIOs.back().get();
}

int32_t TPictorMView::LoadPage(TPictorIO* IO, int32_t Page) {
  const std::string file = IO->Params()->FileName;
  TIEFileFormatRec* f = IEFindFileFormatByExtension(ExtractFileExt(file));
  const TIEFileFormatKind id = f ? f->FormatId : 0;
  if (id != 0 && id != 15 && id != 22 && id != 23) {
    IO->Params()->SetImageIndex(Page);
    IO->LoadFromFileAuto(file);
    IO->Params()->FileName = file;
    return id == iefGIF ? IO->Params()->GIFDelay * 10 : 0;
  }
  // Anything else is taken for a video file: frame Page through the media
  // reader, shown for the file's frame delay.
  if (!IO->IsMediaFileOpen()) IO->OpenMediaFile(file);
  IO->LoadFromMediaFile(Page);
  return IO->Params()->MediaFrameDelay;
}

bool TPictorMView::LoadImage(int32_t Index) {
  TIEMLoaderLockGuard lock;
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return false;
  bool result = true;
  if (e->ImageID >= 0 && OnImageIDRequest) {
    TBitmap* b = nullptr;
    OnImageIDRequest(this, e->ImageID, b);
    if (b) SetImageFromTBitmap(Index, b);
  } else if (e->ImageID >= 0 && OnImageIDRequestEx) {
    TIEBitmap* b = nullptr;
    OnImageIDRequestEx(this, e->ImageID, b);
    if (b) SetImageFromBitmap(Index, b);
  } else if (!e->FileName.empty()) {
    const std::string name = e->FileName;
    const size_t sep = name.find("::");
    TPictorIO* io = sep != std::string::npos ? GetMultiPageIO(name) : fOwnIO.get();
    auto bitmap = std::make_unique<TIEBitmap>();
    io->SetAttachedIEBitmap(bitmap.get());
    ApplyLoadSettings(io, MakePendingLoad(e));
    io->OnProgress = OnIOProgress;
    if (fOwnMIO) io->AutoAdjustDPI = fOwnMIO->AutoAdjustDPI;
    struct Detach {
      TPictorIO* io;
      ~Detach() { io->SetAttachedIEBitmap(nullptr); }
    } detach{io};
    try {
      io->Aborting = false;
      if (sep != std::string::npos)
        e->DelayTime = LoadPage(io, PageOf(name, sep));
      else
        io->LoadFromFileAuto(name);
    } catch (const std::exception&) {
      io->Aborting = true;
    }
    if (io->Aborting) {
      DoWrongImage(bitmap.get(), Index);
      result = false;
    }
    StoreLoadResult(Index, io, nullptr);
  }
  return result;
}

void TPictorMView::StoreLoadResult(int32_t Index, TPictorIO* IO, TIEBitmap* Reduced) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return;
  if (TIOParamsVals* p = GetMIO()->GetParams(Index)) p->Assign(IO->Params());
  e->Background = IO->Background();
  TIEBitmap* loaded = IO->GetIEBitmap();
  if (Reduced) {
    DropStoredImage(e);
    DropRenderedThumbnail(e);
    KeepStoredImage(e, fImageList->AddBitmap(Reduced));
    if (Index == fSelectedImage) {
      fCurrentBitmap = nullptr;
      NotifyBitmapChange();
    }
  } else {
    StoreBitmap(Index, loaded, false, GreyOf24(IO));
  }
  if (!e->Image) return;
  int32_t w, h;
  OriginalSize(IO, w, h);
  if (IO->Aborting) {
    w = loaded->Width();
    h = loaded->Height();
  }
  fImageList->SetImageOriginalWidth(e->Image, w);
  fImageList->SetImageOriginalHeight(e->Image, h);
}

void TPictorMView::DoWrongImage(TIEBitmap* Bitmap, int32_t Index) {
  if (!Bitmap) return;
  const int32_t w = std::max(fThumbWidth, 1), h = std::max(fThumbHeight, 1);
  if (OnWrongImage) {
    Bitmap->Allocate(w, h, ie24RGB);
    bool handled = false;
    OnWrongImage(this, Bitmap, Index, handled);
    if (handled) return;
  }
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  TCanvas* c = b.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, w, h));
  c->Font()->SetName("Arial");
  c->Font()->SetStyle(TFontStyles{fsBold});
  c->Font()->SetSize(h);
  c->Brush()->SetStyle(bsClear);
  const int32_t tw = c->TextWidth("?"), th = c->TextHeight("?");
  c->Font()->SetColor(TColor(0x808080));
  c->TextOut((w - tw) / 2 + 3, (h - th) / 2 + 3, "?");
  c->Font()->SetColor(TColor(0xFF0000));
  c->TextOut((w - tw) / 2, (h - th) / 2, "?");
  Bitmap->CopyFromTBitmap(&b);
  if (Bitmap->PixelFormat() != ie24RGB) Bitmap->SetPixelFormat(ie24RGB);
}

// ---------------------------------------------------------------------------
// Background loads

bool TPictorMView::KeepsLoading(uint64_t Serial) {
  const int32_t i = IndexOfSerial(Serial);
  if (i < 0) return false;
  return IsImageVisible(i) || std::find(fLookAhead.begin(), fLookAhead.end(), i) != fLookAhead.end();
}

void TPictorMView::TidyPendingLoads() {
  fPending.erase(std::remove_if(fPending.begin(), fPending.end(),
                                [&](const std::shared_ptr<TIEMPendingLoad>& p) { return !KeepsLoading(p->Serial); }),
                 fPending.end());
  fPendingCount = int32_t(fPending.size());
}

void TPictorMView::TidyRunningLoaders() {
  for (auto& j : fRunning)
    if (j->State.load() >= 0 && !KeepsLoading(j->Load.Serial)) {
      j->State = -2;
      j->Abort = true;
    }
}

std::vector<int32_t> TPictorMView::PendingLoads() {
  TIEMLoaderLockGuard lock;
  std::vector<int32_t> out;
  for (auto& p : fPending) out.push_back(IndexOfSerial(p->Serial));
  return out;
}

bool TPictorMView::LoadableInBackground(const TIEMImageInfoRec* E) const {
  // Pages of a document are read on the GUI thread; pictures the program
  // hands over by identity come from its event.
  if (E->FileName.find("::") != std::string::npos) return false;
  if (E->ImageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) return false;
  return !E->FileName.empty() && !fStopping && ThreadPoolSize > 0;
}

bool TPictorMView::QueueImageLoad(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return false;
  if (e->FileName.find("::") != std::string::npos) return false;
  TIEMLoaderLockGuard lock;
  struct WakeOnExit {
    TPictorMView* v;
    ~WakeOnExit() { v->WakeStarter(); }
  } wake{this};
  if (e->Image) return true;
  if (!fLoadsTidied) TidyPendingLoads();
  for (auto& p : fPending)
    if (p->Serial == e->Serial) return true;
  for (auto& j : fRunning)
    if (j->Load.Serial == e->Serial && j->State.load() >= 0) return true;
  if (!fLoadsTidied) TidyRunningLoaders();
  if (!LoadableInBackground(e)) return false;
  fPending.push_back(std::make_shared<TIEMPendingLoad>(MakePendingLoad(e)));
  fPendingCount = int32_t(fPending.size());
  return true;
}

// On the loader thread.
void TPictorMView::StarterStep() {
  std::vector<std::shared_ptr<TIEMLoadJob>> finished;
  {
    TIEMLoaderLockGuard lock;
    for (auto it = fRunning.begin(); it != fRunning.end();) {
      if ((*it)->State.load() == -1 && (*it)->WorkerDone.load()) {
        finished.push_back(*it);
        it = fRunning.erase(it);
      } else {
        ++it;
      }
    }
    while (!fStopping && !fPending.empty() && int32_t(fRunning.size()) < fPending.front()->PoolSize) {
      auto job = std::make_shared<TIEMLoadJob>();
      job->Load = *fPending.front();
      fPending.pop_front();
      job->Bitmap = std::make_unique<TIEBitmap>();
      fRunning.push_back(job);
      job->Worker = std::thread([this, job] { RunLoad(job); });
    }
    fPendingCount = int32_t(fPending.size());
    fRunningCount = int32_t(fRunning.size());
    fPeakRunning = std::max(fPeakRunning.load(), fRunningCount.load());
  }
  for (auto& j : finished)
    if (j->Worker.joinable()) j->Worker.join();
  // The copies of thumbnails are read on the GUI thread once it has not
  // painted for a while, so that the reading does not hold up a notch.
  std::chrono::steady_clock::duration wait{};
  if (KeepReadDue(wait) && fKeepRequested.exchange(false))
    TThread::Queue(fStarter.get(), [this] { ReadKeptThumbnails(); });
}

// Whether copies of thumbnails wait to be read and the view has been idle
// long enough; else how long until it will have been (0: nothing waits).
bool TPictorMView::KeepReadDue(std::chrono::steady_clock::duration& Wait) const {
  Wait = {};
  if (!fKeepRequested.load()) return false;
  Wait = UntilQuiet();
  return Wait.count() == 0;
}

std::chrono::steady_clock::duration TPictorMView::UntilQuiet() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                     std::chrono::steady_clock::duration(fLastPaint.load());
  const auto quiet = std::chrono::milliseconds(8);
  return since >= quiet ? std::chrono::steady_clock::duration{} : quiet - since;
}

// On the load's worker thread: decode and reduce, then hand over.
void TPictorMView::RunLoad(const std::shared_ptr<TIEMLoadJob>& Job) {
  LowerThisThread();
  Job->IO = std::make_unique<TPictorIO>(nullptr);
  TPictorIO* io = Job->IO.get();
  io->SetAttachedIEBitmap(Job->Bitmap.get());
  ApplyLoadSettings(io, Job->Load);
  // An aborted load stops at the reader's next progress report.
  io->OnProgress = [io, Job](TObject*, int32_t) {
    if (Job->Abort.load()) io->Aborting = true;
  };
  try {
    if (!Job->Abort.load()) io->LoadFromFileAuto(Job->Load.FileName);
  } catch (const std::exception&) {
    io->Aborting = true;
  }
  Job->Failed = io->Aborting || Job->Abort.load();
  if (!Job->Failed) {
    try {
      bool separate = false;
      Job->Reduced = ReduceForStore(Job->Bitmap.get(), Job->Load.Reduce, false, separate, GreyOf24(io));
    } catch (const std::exception&) {
      Job->Failed = true;
      io->Aborting = true;
    }
  }
  io->OnProgress = nullptr;
  TThread::Queue(fStarter.get(), [this, Job] { FinishLoad(Job); });
  Job->WorkerDone = true;
  WakeStarter();
}

// On the GUI thread.
void TPictorMView::FinishLoad(const std::shared_ptr<TIEMLoadJob>& Job) {
  int32_t index = -1;
  {
    TIEMLoaderLockGuard lock;
    index = IndexOfSerial(Job->Load.Serial);
    if (!fDestroying && Job->State.load() >= 0 && index >= 0) {
      TPictorIO* io = Job->IO.get();
      if (Job->Failed) {
        io->Aborting = true;
        DoWrongImage(Job->Bitmap.get(), index);
      }
      StoreLoadResult(index, io, Job->Failed ? nullptr : Job->Reduced.get());
    }
    if (Job->IO) Job->IO->SetAttachedIEBitmap(nullptr);
    Job->Reduced.reset();
    Job->State = -1;
  }
  WakeStarter();
  if (!fDestroying) InvalidateCell(index);
}

void TPictorMView::StopLoading() {
  {
    TIEMLoaderLockGuard lock;
    fLookAhead.clear();
    fPending.clear();
    fPendingCount = 0;
    for (auto& j : fRunning)
      if (j->State.load() >= 0) {
        j->State = -2;
        j->Abort = true;
      }
  }
  WakeStarter();
  // Completions run here, on the GUI thread, so the running list can empty.
  for (int round = 0; round < 10; ++round) {
    if (fRunningCount.load() == 0) break;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) {
      CheckSynchronize(10);
      if (fRunningCount.load() == 0) break;
    }
  }
}
