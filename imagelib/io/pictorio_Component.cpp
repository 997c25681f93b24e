// The input/output component: attachment, the steps every operation shares,
// asynchronous requests and the BMP operations.
#include <algorithm>
#include <utility>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/ieds.h"
#include "imagelib/io/ietwain.h"
#include "imagelib/io/iewia.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/WinUser.h"

namespace pictorio_component_cpp {

struct TLock {
  TCriticalSection& CS;
  explicit TLock(TCriticalSection& C) : CS(C) { CS.Enter(); }
  ~TLock() { CS.Leave(); }
};


// Point-sampled stretch of the whole Source into Dest (allocated at the
// target size in Source's pixel format).
void Stretch(TIEBitmap* Source, TIEBitmap* Dest) {
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  const int32_t bpp = IEBytesPerPixel(Source->PixelFormat());
  for (int32_t y = 0; y < dh; y++) {
    const uint8_t* s = static_cast<const uint8_t*>(Source->Scanline(int32_t(int64_t(y) * sh / dh)));
    uint8_t* d = static_cast<uint8_t*>(Dest->Scanline(y));
    for (int32_t x = 0; x < dw; x++) {
      const int32_t sx = int32_t(int64_t(x) * sw / dw);
      if (bpp == 0) {
        const bool bit = (s[sx >> 3] >> (7 - (sx & 7))) & 1;
        d[x >> 3] = uint8_t(bit ? d[x >> 3] | (0x80 >> (x & 7)) : d[x >> 3] & ~(0x80 >> (x & 7)));
      } else {
        std::memcpy(d + size_t(x) * bpp, s + size_t(sx) * bpp, size_t(bpp));
      }
    }
  }
  for (int32_t i = 0; i < Source->PaletteLength() && i < Dest->PaletteLength(); i++)
    Dest->SetPaletteEntry(i, Source->GetPaletteEntry(i));
}

// A reason as a person reads it: the separator a message of a reader or
// library starts with when it was made to follow a prefix that stayed
// empty (": the compressed sensor data ...") goes, and the sentence starts
// with a capital. A first word that is a name (a pixel format such as
// "ieRGB48", a tag) stays as it is written.
std::string Readable(const std::string& Reason) {
  size_t from = 0;
  while (from < Reason.size() && (std::ispunct(uint8_t(Reason[from])) || std::isspace(uint8_t(Reason[from])))) from++;
  std::string text = Reason.substr(from);
  const size_t wordEnd = std::min(text.find(' '), text.size());
  const bool plainWord = std::all_of(text.begin(), text.begin() + ptrdiff_t(wordEnd),
                                     [](char c) { return std::islower(uint8_t(c)) || c == '\'' || c == '-'; });
  if (!text.empty() && plainWord) text[0] = char(std::toupper(uint8_t(text[0])));
  return text;
}

// The reason of a failure that reached the component as an exception.
std::string ReasonOf(const std::exception& E) {
  if (dynamic_cast<const std::bad_alloc*>(&E)) return "There is not enough memory for the picture";
  return Readable(E.what());
}

}  // namespace pictorio_component_cpp

TIEFinishGuard::~TIEFinishGuard() noexcept(false) {
  // A reason stands only beside the abort flag: one a reader left and then
  // took back (a read it tried and did without) goes. A load that went
  // through in part leaves its warning.
  std::string warning = std::exchange(IO->fReaderWarning, std::string());
  if (!IO->Aborting) IO->AbortMessage = std::move(warning);
  else IO->AbortMessage = pictorio_component_cpp::Readable(IO->AbortMessage);
  if (std::uncaught_exceptions() <= Leaving) {
    IO->DoFinishWork();
    return;
  }
  try {
    IO->DoFinishWork();
  } catch (...) {
    // A second error while the first leaves would end the process.
  }
}

// ---------------------------------------------------------------------------
// TIEIOThread

TIEIOThread::TIEIOThread(TPictorIO* Owner, TIEIOThreadRequestKind Kind, std::function<void()> Request)
    : TThread(true), fOwner(Owner), fKind(Kind), fRequest(std::move(Request)) {
  // Background reads and writes give way to the GUI thread, so that painting
  // and input stay smooth while pictures decode on a busy processor.
  SetPriority(tpLower);
}

TIEIOThread::~TIEIOThread() { StopThread(); }

std::thread::id TIEIOThread::RunningThreadId() {
  pictorio_component_cpp::TLock lock(fOwner->fThreadsLock);
  return fRunningId;
}

void TIEIOThread::Execute() {
  {
    pictorio_component_cpp::TLock lock(fOwner->fThreadsLock);
    fRunningId = std::this_thread::get_id();
  }
  {
    // Requests of one component run in the order they were made.
    std::unique_lock<std::mutex> turn(fOwner->fTurnLock);
    fOwner->fTurn.wait(turn, [&] { return fOwner->fServing == fTicket; });
  }
  try {
    if (fRequest) fRequest();
  } catch (const std::exception& e) {
    fOwner->Aborting = true;
    fOwner->AbortMessage = pictorio_component_cpp::ReasonOf(e);
  } catch (...) {
    std::fputs("Exception in TIEIOThread.Execute\n", stderr);
    fOwner->Aborting = true;
  }
  {
    std::lock_guard<std::mutex> turn(fOwner->fTurnLock);
    fOwner->fServing++;
  }
  fOwner->fTurn.notify_all();
  pictorio_component_cpp::TLock lock(fOwner->fThreadsLock);
  fOwner->fWorkerThreads.Remove(this);
}

// ---------------------------------------------------------------------------
// Construction and attachment

TPictorIO::TPictorIO(TComponent* AOwner) : TComponent(AOwner) {
  fWorkBitmap = new TIEBitmap();
  fOwnsBitmap = true;
  fParams = std::make_unique<TIOParamsVals>(this);
  fPreviewFont = std::make_unique<TFont>();
  fPrintPreviewSettings = std::make_unique<TIOPrintPreviewParams>();
  fTwainSettings = std::make_unique<TIETWainParams>(this);
}

TPictorIO::~TPictorIO() {
  WaitThreads(false);
  fThreads.clear();
  CloseAVIFile();
  CloseMediaFile();
  RemoveViewListener();
  if (fAttachedBitmap && fBitmapFreeHandle >= 0) fAttachedBitmap->RemoveFreeNotification(fBitmapFreeHandle);
  fParams.reset();
  fTwainSettings.reset();
  if (fOwnsBitmap) delete fWorkBitmap;
  fWorkBitmap = nullptr;
  fWia.reset();
  fDirectShow.reset();
}

void TPictorIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (AComponent == fAttachedPictor) {
    RemoveViewListener();
    fAttachedPictor = nullptr;
  }
  // The image's bitmap tells of its own freeing (BitmapFreed).
  if (AComponent == fAttachedTImage) fAttachedTImage = nullptr;
}

void TPictorIO::RemoveViewListener() {
  if (fAttachedPictor && fListenerHandle >= 0) fAttachedPictor->RemoveBitmapChangeListener(fListenerHandle);
  fListenerHandle = -1;
}

void TPictorIO::ForgetView() {
  RemoveViewListener();
  if (fAttachedPictor) fAttachedPictor->RemoveFreeNotification(this);
  fAttachedPictor = nullptr;
}

void TPictorIO::ForgetTImage() {
  if (fAttachedTImage) fAttachedTImage->RemoveFreeNotification(this);
  fAttachedTImage = nullptr;
}

// The work bitmap wraps Bitmap, and forgets it when Bitmap is freed.
void TPictorIO::SetAttachedBitmap(TBitmap* Bitmap) {
  if (fAttachedBitmap && fBitmapFreeHandle >= 0) fAttachedBitmap->RemoveFreeNotification(fBitmapFreeHandle);
  fBitmapFreeHandle = -1;
  fAttachedBitmap = Bitmap;
  if (!fWorkBitmap) return;
  fWorkBitmap->EncapsulateTBitmap(Bitmap, true);
  if (Bitmap) fBitmapFreeHandle = Bitmap->AddFreeNotification([this, Bitmap](TGraphic*) { BitmapFreed(Bitmap); });
}

// Bitmap is being destroyed: only its address is compared.
void TPictorIO::BitmapFreed(TBitmap* Bitmap) {
  if (Bitmap != fAttachedBitmap) return;
  fBitmapFreeHandle = -1;
  fAttachedBitmap = nullptr;
  if (fWorkBitmap && fWorkBitmap->Location() == ieTBitmap && fWorkBitmap->VclBitmap() == Bitmap)
    fWorkBitmap->FreeImage(true);
}

void TPictorIO::SetWorkBitmap(TIEBitmap* Bitmap) {
  if (fAttachedBitmap && fBitmapFreeHandle >= 0) fAttachedBitmap->RemoveFreeNotification(fBitmapFreeHandle);
  fBitmapFreeHandle = -1;
  fAttachedBitmap = nullptr;
  if (fOwnsBitmap) delete fWorkBitmap;
  fOwnsBitmap = false;
  fWorkBitmap = Bitmap;
}

void TPictorIO::SetAttachedIEBitmap(TIEBitmap* Bitmap) {
  RemoveViewListener();
  if (!Bitmap && (fAttachedPictor || fAttachedTImage)) return;
  SetWorkBitmap(Bitmap);
  if (Bitmap) {
    ForgetView();
    ForgetTImage();
  }
}

void TPictorIO::SetAttachedTImage(TImage* Image) {
  RemoveViewListener();
  if (!Image) {
    // Lets go of the image's bitmap, so that no later operation wraps it
    // again, and empties the work bitmap when it is the component's own (a
    // view's picture is not emptied).
    if (fAttachedTImage) SetAttachedBitmap(nullptr);
    ForgetTImage();
    if (fOwnsBitmap && fWorkBitmap) fWorkBitmap->FreeImage(true);
    return;
  }
  ForgetTImage();
  fAttachedTImage = Image;
  ForgetView();
  // A bitmap of a view or of a caller stays theirs: the component wraps the
  // image's bitmap in one of its own.
  if (!fOwnsBitmap || !fWorkBitmap) {
    fWorkBitmap = new TIEBitmap();
    fOwnsBitmap = true;
  }
  SetAttachedBitmap(Image->Picture()->Bitmap());
  Image->FreeNotification(this);
}

void TPictorIO::SetAttachedPictor(TIEView* View) {
  ForgetView();
  ForgetTImage();
  fAttachedPictor = View;
  if (!View) {
    SetWorkBitmap(new TIEBitmap());
    fOwnsBitmap = true;
    return;
  }
  SetWorkBitmap(View->GetIEBitmap());
  if (!fWorkBitmap) {
    fWorkBitmap = new TIEBitmap();
    fOwnsBitmap = true;
    SetAttachedBitmap(View->GetTBitmap());
  }
  View->FreeNotification(this);
  fListenerHandle = View->AddBitmapChangeListener([this](TIEView* V, bool Destroying) { ViewBitmapChanged(V, Destroying); });
}

void TPictorIO::ViewBitmapChanged(TIEView* View, bool Destroying) {
  if (Destroying) {
    // The view's bitmap goes with it: keep an owned empty bitmap instead.
    fListenerHandle = -1;
    fAttachedPictor = nullptr;
    if (!fOwnsBitmap) {
      fWorkBitmap = new TIEBitmap();
      fOwnsBitmap = true;
    }
    return;
  }
  if (!fAttachedPictor || View != fAttachedPictor) return;
  if (fOwnsBitmap) {
    SetAttachedBitmap(View->GetTBitmap());
  } else if (View->GetIEBitmap()) {
    fWorkBitmap = View->GetIEBitmap();
    fAttachedBitmap = nullptr;
  }
  fParams->SetDpiX(View->DpiX());
  fParams->SetDpiY(View->DpiY());
}

TBitmap* TPictorIO::GetTBitmap() {
  if (fWorkBitmap && fWorkBitmap->Location() == ieTBitmap) return fWorkBitmap->VclBitmap();
  return fAttachedBitmap;
}

TColor TPictorIO::Background() { return fAttachedPictor ? fAttachedPictor->Background() : fBackground; }

void TPictorIO::SetBackground(TColor Value) {
  if (!fAttachedPictor) fBackground = Value;
}

// ---------------------------------------------------------------------------
// Shared steps

bool TPictorIO::IsWorkerThread() {
  const std::thread::id me = std::this_thread::get_id();
  pictorio_component_cpp::TLock lock(fThreadsLock);
  for (int32_t i = 0; i < fWorkerThreads.Count(); i++)
    if (static_cast<TIEIOThread*>(fWorkerThreads[i])->fRunningId == me) return true;
  return false;
}

int32_t TPictorIO::WorkerThreadCount() {
  pictorio_component_cpp::TLock lock(fThreadsLock);
  return fWorkerThreads.Count();
}

void TPictorIO::WaitThreads(bool SetAborting) {
  for (;;) {
    int32_t n;
    {
      pictorio_component_cpp::TLock lock(fThreadsLock);
      if (SetAborting) Aborting = true;
      n = fWorkerThreads.Count();
    }
    if (n == 0) break;
    Sleep(0);
  }
}

bool TPictorIO::HandOver(TIEIOThreadRequestKind Kind, std::function<void()> Request) {
  if (fOwnsBitmap || !RunAsync || IsWorkerThread()) {
    BeginOperation();
    return false;
  }
  // Threads whose requests are done are freed here and in the destructor.
  for (auto it = fThreads.begin(); it != fThreads.end();) {
    if ((*it)->Finished()) it = fThreads.erase(it);
    else ++it;
  }
  auto thread = std::make_unique<TIEIOThread>(this, Kind, std::move(Request));
  thread->fTicket = fNextTicket++;
  {
    pictorio_component_cpp::TLock lock(fThreadsLock);
    fWorkerThreads.Add(thread.get());
  }
  thread->Start();
  fThreads.push_back(std::move(thread));
  return true;
}

bool TPictorIO::PrepareBitmap(uint16_t Allowed) {
  if (!fWorkBitmap) return false;
  if (fAttachedTImage && !FollowAttachedImage()) return false;
  if (fAttachedBitmap && fWorkBitmap->VclBitmap() != fAttachedBitmap) fWorkBitmap->EncapsulateTBitmap(fAttachedBitmap, false);
  if (Allowed == 0) return true;
  const TIEPixelFormat f = fWorkBitmap->PixelFormat();
  return f <= 15 && (Allowed & (1u << f)) != 0;
}

// The image's picture may have been replaced since it was attached (a
// picture assigned to it frees the bitmap the work bitmap wrapped): the
// operation works on the bitmap the picture holds now. A picture of another
// kind (an icon, a PNG picture) is left alone and the operation refused,
// since making it a bitmap would throw its content away.
bool TPictorIO::FollowAttachedImage() {
  TPicture* picture = fAttachedTImage->Picture();
  TBitmap* bitmap = picture->Graphic() ? dynamic_cast<TBitmap*>(picture->Graphic()) : picture->Bitmap();
  if (!bitmap) {
    Refuse("The attached image holds a picture that is not a bitmap");
    return false;
  }
  if (bitmap != fAttachedBitmap) SetAttachedBitmap(bitmap);
  return true;
}

void TPictorIO::UpdateAttachedView() {
  if (fAttachedBitmap && fWorkBitmap) fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  if (fAttachedPictor) {
    if (IsWorkerThread()) {
      if (fAttachedPictor->HasParent()) PostMessage(fAttachedPictor->Handle(), IEM_UPDATE, 0, 0);
    } else {
      fAttachedPictor->Update();
    }
    fAttachedPictor->DoImageChange();
  } else if (fAttachedBitmap) {
    fAttachedBitmap->SetModified(true);
  }
}

void TPictorIO::FixDefaultDPI() {
  if (fParams->DpiX < 2) fParams->SetDpiX(IEDefaultDpiX);
  if (fParams->DpiY < 2) fParams->SetDpiY(IEDefaultDpiY);
}

void TPictorIO::AdjustDPI() {
  TIOParamsVals& p = *fParams;
  if (!PrepareBitmap(0) || p.DpiX == p.DpiY || p.DpiX <= 0 || p.DpiY <= 0 || fWorkBitmap->Width() <= 0 ||
      fWorkBitmap->Height() <= 0)
    return;
  // The new size in doubles: a file may state resolutions whose ratio makes
  // a side no 32-bit size can hold.
  const bool heightFollows = p.Height < p.Width;
  const double w = heightFollows ? p.Width : std::trunc(double(p.Width) / p.DpiX * p.DpiY);
  const double h = heightFollows ? std::trunc(double(p.Height) / p.DpiY * p.DpiX) : p.Height;
  if (w <= 0 || h <= 0) return;
  // The stretched picture (and its alpha) must fit the memory one picture
  // may take, as every reader's picture must: checked before anything is
  // allocated, and refused as a reader refuses a picture too large.
  const TIEPixelFormat format = FilteredAdjustDPI ? ie24RGB : fWorkBitmap->PixelFormat();
  const double bytes = std::ceil(w * IEPixelFormatBits[format] / 32.0) * 4.0 * h +
                       (fWorkBitmap->HasAlphaChannel() ? std::ceil(w / 4.0) * 4.0 * h : 0.0);
  if (w > INT32_MAX || h > INT32_MAX || bytes > double(PictureMemoryLimit())) {
    Aborting = true;
    if (AbortMessage.empty()) AbortMessage = "The picture would be too large once its resolutions are made equal";
    return;
  }
  const int32_t nw = int32_t(w), nh = int32_t(h);
  std::unique_ptr<TIEBitmap> alpha;
  if (fWorkBitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(fWorkBitmap->AlphaChannel());
  }
  TIEBitmap resized(nw, nh, format);
  if (FilteredAdjustDPI) {
    if (fWorkBitmap->PixelFormat() != ie24RGB) fWorkBitmap->SetPixelFormat(ie24RGB);
    _ResampleEx(fWorkBitmap, &resized, rfFastLinear, nullptr, nullptr);
  } else {
    pictorio_component_cpp::Stretch(fWorkBitmap, &resized);
  }
  fWorkBitmap->Assign(&resized);
  if (alpha) {
    TIEBitmap* a = fWorkBitmap->AlphaChannel();
    a->Allocate(nw, nh, ie8g);
    pictorio_component_cpp::Stretch(alpha.get(), a);
  }
  // Written straight into the fields, not through SetDpiX/SetDpiY: the EXIF
  // resolutions and the view keep the file's values.
  if (heightFollows) {
    p.DpiY = p.DpiX;
    p.Height = nh;
  } else {
    p.DpiX = p.DpiY;
    p.Width = nw;
  }
}

void TPictorIO::DoProgress(TObject* Sender, int32_t Percent) {
  if (!OnProgress) return;
  if (fAttachedPictor && fAttachedPictor->HasParent() && IsWorkerThread())
    PostMessage(fAttachedPictor->Handle(), IEM_PROGRESS, WPARAM(Percent), 0);
  else
    OnProgress(Sender, Percent);
}

void TPictorIO::DoFinishWork() {
  DoProgress(this, 100);
  if (!OnFinishWork) return;
  if (fAttachedPictor && fAttachedPictor->HasParent() && IsWorkerThread())
    PostMessage(fAttachedPictor->Handle(), IEM_FINISHWORK, 0, 0);
  else
    OnFinishWork(this);
}

TIEProgressRec TPictorIO::MakeProgress() {
  TIEProgressRec r;
  r.OnProgress = [this](TObject* Sender, int32_t Percent) { DoProgress(Sender, Percent); };
  r.Sender = this;
  r.Aborting = &Aborting;
  r.AbortMessage = &AbortMessage;
  return r;
}

void TPictorIO::BeginOperation() {
  AbortMessage.clear();
  IEForgetRefusalNote();
}

void TPictorIO::Refuse(const std::string& Reason) {
  Aborting = true;
  AbortMessage = Reason;
}

void TPictorIO::RefuseFor(const std::exception& E) {
  Aborting = true;
  if (AbortMessage.empty()) AbortMessage = pictorio_component_cpp::ReasonOf(E);
}

void TPictorIO::Unavailable(const std::string& Reason) {
  BeginOperation();
  Refuse(Reason);
  DoFinishWork();
}

bool TPictorIO::ReadIntoWorkBitmap(const std::function<void()>& Read) {
  try {
    Read();
  } catch (const EInvalidGraphicOperation& e) {
    if (!fWorkBitmap || fWorkBitmap->Location() != ieTBitmap) throw;
    Refuse(e.what());
    return false;
  }
  // A file cut short shows the rows it holds, with the reader's warning.
  KeepReaderWarning();
  return true;
}

void TPictorIO::AfterLoad(TIEMask* AlphaMask, bool ViewDpi) {
  std::unique_ptr<TIEMask> mask(AlphaMask);
  FixDefaultDPI();
  if (mask) fWorkBitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
  if (AutoAdjustDPI) AdjustDPI();
  if (ViewDpi && fAttachedPictor) fAttachedPictor->SetDpi(fParams->DpiX, fParams->DpiY);
}

// Writes a file through a temporary beside it: the target is replaced only
// when the writer ended with Aborting False. A write the system refused
// leaves its reason in AbortMessage. A file that cannot be created or
// replaced (a folder or a file the user may not write, a replacement the
// folder refuses) raises the stream error it is, refused with its message
// as every failed save is.
void TPictorIO::WriteAtomically(const std::string& FileName, const std::function<void(TStream& Stream)>& Writer) {
  std::string reason;
  try {
    reason = IEWriteFileAtomically(FileName, Aborting, Writer);
  } catch (const std::exception& e) {
    RefuseFor(e);
    throw;
  }
  if (!reason.empty()) AbortMessage = std::move(reason);
}

void TPictorIO::KeepReaderWarning() {
  if (Aborting || AbortMessage.empty()) return;
  if (fReaderWarning.empty()) fReaderWarning = AbortMessage;
  AbortMessage.clear();
}

std::unique_ptr<TFileStream> TPictorIO::OpenToLoad(const std::string& FileName) {
  try {
    return std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception& e) {
    RefuseFor(e);
    throw;
  }
}

void TPictorIO::LoadKeeping(const std::function<void()>& Load, bool Pass) {
  // A load into an empty bitmap (a new view, a thumbnail) has nothing to
  // put back. A picture the work bitmap owns in memory or in a file is moved
  // aside whole, its storage kept until the load ends, since every load
  // allocates the picture anew: a 24-megapixel photo is not copied before
  // each load. A bitmap that wraps another's storage (a TBitmap of the
  // caller's or one a view paints, memory given to it) keeps that storage,
  // and its picture is copied.
  std::unique_ptr<TIEBitmap> picture;
  bool moved = false;
  if (!fWorkBitmap->IsEmpty()) {
    picture = std::make_unique<TIEBitmap>();
    moved = fWorkBitmap->Location() != ieTBitmap && !fWorkBitmap->MemoryNotOwned() &&
            !fWorkBitmap->VclBitmapNotOwned();
    if (moved) {
      fWorkBitmap->MoveDataTo(picture.get());
      fWorkBitmap->FreeImage(true);
    } else {
      picture->SetLocation(ieMemory);
      picture->Assign(fWorkBitmap);
    }
  }
  TIOParamsVals params(nullptr);
  params.AssignExactly(fParams.get());
  const auto putBack = [&] {
    if (moved) picture->MoveDataTo(fWorkBitmap);
    else if (picture) fWorkBitmap->Assign(picture.get());
    else fWorkBitmap->FreeImage(true);
    fParams->AssignExactly(&params);
  };
  try {
    Load();
  } catch (const std::exception& e) {
    RefuseFor(e);
    if (Pass) {
      putBack();
      throw;
    }
  }
  if (Aborting) putBack();
}

// ---------------------------------------------------------------------------
// BMP

void TPictorIO::ReadBMP(TStream* Stream, bool ParamsOnly) {
  TIEProgressRec progress = MakeProgress();
  TIEMask* mask = nullptr;
  if (ParamsOnly) {
    IEReadBMPStream(Stream, fWorkBitmap, Stream->Size(), *fParams, progress, true, false, mask, true);
    delete mask;
    return;
  }
  fParams->ClearImageInfo();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  IEReadBMPStream(Stream, fWorkBitmap, 0, *fParams, progress, false, false, mask, !fParams->BMPAlpha);
  AfterLoad(mask, true);
}

void TPictorIO::LoadFromStreamBMP(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamBMP(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  LoadKeeping([&] {
    ReadBMP(Stream, false);
    fParams->FileName.clear();
    fParams->FileType = iefBMP;
  });
  UpdateAttachedView();
}

void TPictorIO::LoadFromFileBMP(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileBMP, iefBMP, [this](TStream* S) { ReadBMP(S, false); });
}

// A reader that refused the file: the reason kept beside Aborting is the
// one the reader left through its progress record, or says what is known
// when it gave none. A library message no refusal took is not this load's.
void TPictorIO::NoteRefusedRead() {
  IEForgetRefusalNote();
  if (Aborting && AbortMessage.empty()) AbortMessage = "The file is damaged or incomplete";
}

// The load of a file opened inside the operation: Aborting stays True when
// the file cannot be opened.
void TPictorIO::LoadFile(const std::string& FileName, void (TPictorIO::*Self)(const std::string&),
                         TIEFileFormatKind Kind, const std::function<void(TStream* Stream)>& Read) {
  if (HandOver(ierkFile, [this, FileName, Self] { (this->*Self)(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  const std::unique_ptr<TFileStream> fs = OpenToLoad(FileName);
  Aborting = false;
  LoadKeeping([&] {
    fParams->ClearImageInfo();
    Read(fs.get());
    NoteRefusedRead();
    fParams->FileName = FileName;
    fParams->FileType = Kind;
  });
  UpdateAttachedView();
}

void TPictorIO::SaveToStreamBMP(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamBMP(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  TIEProgressRec progress = MakeProgress();
  IEWriteBMPStream(Stream, fWorkBitmap, *fParams, progress, fParams->BMPAlpha);
}

void TPictorIO::SaveToFileBMP(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileBMP(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    IEWriteBMPStream(&S, fWorkBitmap, *fParams, progress, fParams->BMPAlpha);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefBMP;
}

// ---------------------------------------------------------------------------
// JPEG

void TPictorIO::PrepareJpegSave() {
  if (fWorkBitmap->PixelFormat() != ie24RGB && fWorkBitmap->PixelFormat() != ie1g) fWorkBitmap->SetPixelFormat(ie24RGB);
  try {
    IEPutJpegMetadata(*fParams);
  } catch (...) {
    Aborting = true;
    throw;
  }
}

void TPictorIO::ReadJpeg(TStream* Stream) {
  TIEProgressRec progress = MakeProgress();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  if (!ReadIntoWorkBitmap([&] {
        IEReadJPEGStream(Stream, nullptr, fWorkBitmap, *fParams, progress, false, false, true, false, true, true, -1);
      }))
    return;
  AfterLoad(nullptr, true);
}

void TPictorIO::LoadFromFileJpeg(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFileJpeg, iefJPEG, [this](TStream* S) { ReadJpeg(S); });
}

void TPictorIO::LoadFromStreamJpeg(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamJpeg(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  // A stream header ("JFIF", 0, then the data length) is used whenever present.
  const int64_t p = Stream->Position();
  uint8_t h[12];
  const bool header = Stream->Read(h, 12) == 12 && std::memcmp(h, "JFIF\0", 5) == 0;
  if (!header) Stream->SetPosition(p);
  LoadKeeping([&] {
    fParams->ClearImageInfo();
    ReadJpeg(Stream);
    fParams->FileName.clear();
    fParams->FileType = iefJPEG;
  });
  if (header) Stream->SetPosition(p + 12 + int64_t(IEGetU32LE(h + 8)));
  UpdateAttachedView();
}

void TPictorIO::SaveToFileJpeg(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileJpeg(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  PrepareJpegSave();
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    IEWriteJPEGStream(&S, fWorkBitmap, *fParams, progress);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefJPEG;
}

void TPictorIO::SaveToStreamJpeg(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamJpeg(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  PrepareJpegSave();
  const int64_t p = Stream->Position();
  if (StreamHeaders) {
    const uint8_t zero[12] = {};
    IESafeWrite(Stream, Aborting, zero, 12);
  }
  TIEProgressRec progress = MakeProgress();
  IEWriteJPEGStream(Stream, fWorkBitmap, *fParams, progress);
  if (StreamHeaders) {
    const int64_t e = Stream->Position();
    uint8_t h[12] = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
    const uint32_t n = uint32_t(e - p - 12);
    std::memcpy(h + 8, &n, 4);
    Stream->SetPosition(p);
    IESafeWrite(Stream, Aborting, h, 12);
    Stream->SetPosition(e);
  }
}

// ---------------------------------------------------------------------------
// PNG

void TPictorIO::ReadPNG(TStream* Stream) {
  TIEProgressRec progress = MakeProgress();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  IEReadPNGStream(Stream, fWorkBitmap, *fParams, progress, false);
  // A file cut short shows the rows it holds, with the reader's warning.
  KeepReaderWarning();
  // The alpha channel is read straight into the work bitmap.
  AfterLoad(nullptr, true);
  const TIEColorTripleRec c = fParams->PNGBackground;
  SetBackground(TColor(c.rgbtRed | (c.rgbtGreen << 8) | (c.rgbtBlue << 16)));
}

void TPictorIO::LoadFromFilePNG(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFilePNG, iefPNG, [this](TStream* S) {
    // A file without a background chunk keeps the component's background.
    const TColor bk = ColorToRGB(Background());
    fParams->PNGBackground = {uint8_t(bk >> 16), uint8_t(bk >> 8), uint8_t(bk)};
    ReadPNG(S);
  });
}

void TPictorIO::LoadFromStreamPNG(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamPNG(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  LoadKeeping([&] {
    fParams->ClearImageInfo();
    ReadPNG(Stream);
    fParams->FileName.clear();
    fParams->FileType = iefPNG;
  });
  UpdateAttachedView();
}
