// The filter graph of DShow.h: graph manager, connector, file source,
// sample grabber, renderers and the application-clock reference clock.
#include "platform/winapi/DShow.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/winapi/DShowDecoder.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

namespace dshow_cpp {

// Reads the application clock, so that playback follows a test's manual clock.
class AppClock : public IUnknown, public IReferenceClock {
 public:
  // The tick count is in milliseconds and REFERENCE_TIME counts 100 ns units, hence the factor
  // 10000: a tick count of 1500 gives 15,000,000.
  HRESULT GetTime(REFERENCE_TIME* Time) override {
    if (!Time) return E_POINTER;
    *Time = REFERENCE_TIME(GetTickCount64()) * 10000;
    return S_OK;
  }
};

// One clock serves the source and renderer filters. They hand out its address, so callers borrow
// it and must not delete it.
AppClock& SharedClock() {
  static AppClock c;
  return c;
}

// A filter that carries nothing but its class. RenderStream accepts it by ClassId, yet Connect
// gets a null pointer in its place, so no frames reach it.
class PlainFilter : public IBaseFilter {
 public:
  explicit PlainFilter(DSClass Class) : fClass(Class) {}
  DSClass ClassId() const override { return fClass; }

 private:
  DSClass fClass;
};

// Owns the decoder. The graph pulls frames straight from Decoder, so this filter has no delivery
// code of its own.
class SourceFilter : public IBaseFilter {
 public:
  DSClass ClassId() const override { return DSClass::FileSource; }
  IReferenceClock* ReferenceClock() override { return &SharedClock(); }
  DShowDecoder Decoder;
};

// The size of a frame that a grabber or renderer was connected with.
struct FrameShape {
  int32_t Width = 0, Height = 0;
  int64_t FrameTime = 0;
  LONG Bytes() const { return DSFrameRowLen(Width) * Height; }
};

// Keeps a copy of the latest frame and offers it in two ways: by polling GetCurrentBuffer, or by
// the BufferCB call that Receive makes for each frame. fLock guards the frame and the callback
// fields, because Receive runs on the playing thread while the graph plays.
class GrabberFilter : public IBaseFilter, public ISampleGrabber {
 public:
  DSClass ClassId() const override { return DSClass::SampleGrabber; }
  HRESULT SetBufferSamples(BOOL Buffer) override {
    // Gates only GetCurrentBuffer. Receive stores frames either way, so switching this on later
    // makes a frame that has already arrived readable.
    fBuffering = Buffer != 0;
    return S_OK;
  }
  // The type is checked but not stored; a subtype of None counts as no preference.
  HRESULT SetMediaType(const AM_MEDIA_TYPE* Type) override {
    if (!Type) return E_POINTER;
    // Only RGB24 video is offered.
    if (Type->majortype != DSMajorType::Video || (Type->subtype != DSSubtype::RGB24 && Type->subtype != DSSubtype::None))
      return VFW_E_CANNOT_RENDER;
    return S_OK;
  }
  HRESULT SetCallback(ISampleGrabberCB* Callback, LONG WhichMethod) override {
    std::lock_guard<std::mutex> g(fLock);
    // The callback is borrowed, so it must outlive its registration here. Receive calls it only
    // when WhichMethod is 1, which selects BufferCB.
    fCallback = Callback;
    fWhich = WhichMethod;
    return S_OK;
  }
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* Type) override {
    if (!Type) return E_POINTER;
    if (!fConnected) return VFW_E_NOT_CONNECTED;
    *Type = AM_MEDIA_TYPE{};
    Type->majortype = DSMajorType::Video;
    Type->subtype = DSSubtype::RGB24;
    Type->bFixedSizeSamples = 1;
    Type->lSampleSize = ULONG(fShape.Bytes());
    Type->formattype = DSFormatType::VideoInfo;
    // The format block is allocated separately and passes to the caller, who frees it with
    // CoTaskMemFree.
    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    *vih = VIDEOINFOHEADER{};
    vih->AvgTimePerFrame = fShape.FrameTime;
    vih->bmiHeader.biWidth = fShape.Width;
    vih->bmiHeader.biHeight = fShape.Height;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biSizeImage = DWORD(fShape.Bytes());
    Type->cbFormat = sizeof(VIDEOINFOHEADER);
    Type->pbFormat = reinterpret_cast<BYTE*>(vih);
    return S_OK;
  }
  // Meant to be called twice: with a null Buffer it reports the byte count in Size, then with a
  // buffer it takes Size as the capacity and copies. A capacity that is too small fails and leaves
  // Size unchanged.
  HRESULT GetCurrentBuffer(LONG* Size, void* Buffer) override {
    if (!Size) return E_POINTER;
    std::lock_guard<std::mutex> g(fLock);
    if (!fBuffering || fFrame.empty()) return E_UNEXPECTED;
    const LONG n = LONG(fFrame.size());
    if (!Buffer) {
      *Size = n;
      return S_OK;
    }
    if (*Size < n) return E_OUTOFMEMORY;
    std::memcpy(Buffer, fFrame.data(), size_t(n));
    *Size = n;
    return S_OK;
  }

  // Must come before the first Receive, which sizes its buffer from this shape.
  void Connect(const FrameShape& Shape) {
    fShape = Shape;
    fConnected = true;
  }
  // Position is in 100 ns units and the callback gets seconds, so 25,000,000 arrives as 2.5.
  void Receive(DShowDecoder& Decoder, int64_t Position) {
    // The callback and row pointers are picked up under the lock but used after it is released.
    // The mutex is not recursive, so a callback that calls GetCurrentBuffer or SetCallback would
    // otherwise deadlock.
    ISampleGrabberCB* cb = nullptr;
    BYTE* data = nullptr;
    {
      std::lock_guard<std::mutex> g(fLock);
      fFrame.resize(size_t(fShape.Bytes()));
      Decoder.ToBGR(fFrame.data());
      if (fWhich == 1) cb = fCallback;
      data = fFrame.data();
    }
    // The callback may post, never free the graph; the rows stay until the
    // next frame, which this same thread delivers.
    if (cb) cb->BufferCB(double(Position) / 1e7, data, fShape.Bytes());
  }

 private:
  std::mutex fLock;
  bool fBuffering = false;
  bool fConnected = false;
  FrameShape fShape;
  std::vector<BYTE> fFrame;
  ISampleGrabberCB* fCallback = nullptr;
  LONG fWhich = 0;
};

// Holds the latest frame and draws only on request: Receive just stores the rows, and the owner of
// the window has to call RepaintVideo to show them. fLock keeps a repaint from reading rows that
// the playing thread is replacing.
class RendererFilter : public IBaseFilter, public IVMRFilterConfig, public IVMRWindowlessControl {
 public:
  DSClass ClassId() const override { return DSClass::VideoMixingRenderer; }
  IReferenceClock* ReferenceClock() override { return &SharedClock(); }
  // This setter, SetRenderingMode and SetAspectRatioMode each accept the single value that the
  // drawing below implements and store nothing.
  HRESULT SetNumberOfStreams(DWORD Streams) override { return Streams == 1 ? S_OK : E_INVALIDARG; }
  HRESULT SetRenderingMode(DWORD Mode) override { return Mode == VMRMode_Windowless ? S_OK : E_INVALIDARG; }
  HRESULT SetVideoClippingWindow(HWND Window) override {
    std::lock_guard<std::mutex> g(fLock);
    fWindow = Window;
    return S_OK;
  }
  HRESULT SetAspectRatioMode(DWORD Mode) override { return Mode == VMR_ARMODE_NONE ? S_OK : E_INVALIDARG; }
  HRESULT SetVideoPosition(const RECT* Source, const RECT* Dest) override {
    std::lock_guard<std::mutex> g(fLock);
    // A null rectangle leaves the earlier one in place. Until a source is given, RepaintVideo uses
    // the whole frame.
    if (Source) fSource = *Source, fHaveSource = true;
    if (Dest) fDest = *Dest;
    return S_OK;
  }
  // Each output is optional. The aspect ratio is simply the frame size, and all values are 0
  // before Connect.
  HRESULT GetNativeVideoSize(LONG* Width, LONG* Height, LONG* ARWidth, LONG* ARHeight) override {
    if (Width) *Width = fShape.Width;
    if (Height) *Height = fShape.Height;
    if (ARWidth) *ARWidth = fShape.Width;
    if (ARHeight) *ARHeight = fShape.Height;
    return S_OK;
  }
  HRESULT RepaintVideo(HWND Window, HDC DC) override {
    (void)Window;
    std::lock_guard<std::mutex> g(fLock);
    // With no frame yet, or an empty destination, there is nothing to draw, and that counts as
    // success.
    if (fFrame.empty() || fDest.Right <= fDest.Left || fDest.Bottom <= fDest.Top) return S_OK;
    // The rectangle is measured from the top and flipped in the draw call: for a 480-row frame and
    // a source from 0 to 240, the source y passed is 480 - 240 = 240, the upper half of the
    // picture.
    const RECT src = fHaveSource ? fSource : RECT{0, 0, fShape.Width, fShape.Height};
    BITMAPINFO bmi{};
    bmi.bmiHeader.biWidth = fShape.Width;
    bmi.bmiHeader.biHeight = fShape.Height;
    bmi.bmiHeader.biBitCount = 24;
    // Bottom-up rows count the source from the bottom.
    StretchDIBits(DC, fDest.Left, fDest.Top, fDest.Right - fDest.Left, fDest.Bottom - fDest.Top, src.Left,
                  fShape.Height - src.Bottom, src.Right - src.Left, src.Bottom - src.Top, fFrame.data(), &bmi,
                  DIB_RGB_COLORS, SRCCOPY);
    return S_OK;
  }
  HRESULT GetCurrentImage(BYTE** DIB) override {
    if (!DIB) return E_POINTER;
    *DIB = nullptr;
    std::lock_guard<std::mutex> g(fLock);
    if (fFrame.empty()) return E_FAIL;
    BITMAPINFOHEADER h;
    h.biWidth = fShape.Width;
    h.biHeight = fShape.Height;
    h.biBitCount = 24;
    h.biSizeImage = DWORD(fFrame.size());
    // One block holds the header with the rows right behind it, as in a packed DIB. It belongs to
    // the caller, who frees it with CoTaskMemFree.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(h) + fFrame.size()));
    std::memcpy(block, &h, sizeof(h));
    std::memcpy(block + sizeof(h), fFrame.data(), fFrame.size());
    *DIB = block;
    return S_OK;
  }

  void Connect(const FrameShape& Shape) { fShape = Shape; }
  void Receive(DShowDecoder& Decoder) {
    std::lock_guard<std::mutex> g(fLock);
    fFrame.resize(size_t(fShape.Bytes()));
    Decoder.ToBGR(fFrame.data());
  }

 private:
  std::mutex fLock;
  FrameShape fShape;
  std::vector<BYTE> fFrame;
  HWND fWindow = nullptr;
  RECT fSource{}, fDest{};
  bool fHaveSource = false;
};

// Owns the filters and moves frames from the source's decoder to the grabber and renderer. While
// running, a thread in Play advances the decoder; when paused or stopped, the calling thread does
// so through Cue and Step. The two must never overlap, so a control call that moves the decoder
// first joins the thread with StopPlaying.
class FilterGraph : public IUnknown,
                    public IGraphBuilder,
                    public IMediaControl,
                    public IMediaSeeking,
                    public IMediaEventEx,
                    public IMediaFilter,
                    public IVideoFrameStep {
 public:
  // The thread uses the decoder and the filters, so it has to end before the members are
  // destroyed; destroying a joinable std::thread would also terminate the program.
  ~FilterGraph() override { StopPlaying(); }

  // --- IGraphBuilder
  HRESULT AddFilter(IBaseFilter* Filter, const char* Name) override {
    if (!Filter) return E_POINTER;
    // The graph owns the filter from here on and deletes it with itself unless RemoveFilter takes
    // it out. Names need not be unique; FindFilterByName returns the first match.
    fFilters.emplace_back(Name ? Name : "", std::unique_ptr<IBaseFilter>(Filter));
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* Filter) override {
    for (auto it = fFilters.begin(); it != fFilters.end(); ++it)
      if (it->second.get() == Filter) {
        if (Filter == fGrabber) fGrabber = nullptr;
        if (Filter == fRenderer) fRenderer = nullptr;
        // Ownership goes back to the caller: release keeps the erase below from deleting the
        // filter.
        it->second.release();
        fFilters.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT FindFilterByName(const char* Name, IBaseFilter** Filter) override {
    if (!Filter || !Name) return E_POINTER;
    *Filter = nullptr;
    for (auto& f : fFilters)
      if (f.first == Name) {
        *Filter = f.second.get();
        return S_OK;
      }
    return E_FAIL;
  }
  HRESULT AddSourceFilter(const char16_t* FileName, const char* Name, IBaseFilter** Filter) override {
    if (!FileName || !Filter) return E_POINTER;
    *Filter = nullptr;
    const std::string utf8 = DSNarrowName(FileName);
    auto source = std::make_unique<SourceFilter>();
    // When opening fails, the unique_ptr deletes the new filter and the output stays null.
    if (!source->Decoder.Open(utf8)) return E_FAIL;
    *Filter = source.get();
    // The output is set before this line because release empties the unique_ptr.
    return AddFilter(source.release(), Name);
  }
  HRESULT Render(IBaseFilter* Filter) override {
    auto* source = dynamic_cast<SourceFilter*>(Filter);
    if (!source || !Owns(Filter)) return VFW_E_CANNOT_RENDER;
    // Without a grabber or renderer, playing only advances the position and raises events.
    return Connect(source, nullptr, nullptr);
  }

  // Joins the source to a grabber and a renderer (either may be nil).
  HRESULT Connect(SourceFilter* Source, GrabberFilter* Grabber, RendererFilter* Renderer) {
    // A graph plays one source, so a second connection is refused.
    if (fSource) return VFW_E_CANNOT_RENDER;
    fSource = Source;
    FrameShape shape{Source->Decoder.Width, Source->Decoder.Height, Source->Decoder.AverageFrameTime};
    if (Grabber) Grabber->Connect(shape);
    if (Renderer) Renderer->Connect(shape);
    fGrabber = Grabber;
    fRenderer = Renderer;
    return S_OK;
  }
  bool Owns(IBaseFilter* Filter) const {
    for (auto& f : fFilters)
      if (f.second.get() == Filter) return true;
    return false;
  }

  // --- IMediaControl
  HRESULT Run() override {
    if (fState == State_Running) return S_OK;
    // Cueing delivers the frame at the current position at once; the thread then sends only the
    // frames after it. A paused graph has already been cued.
    if (fState == State_Stopped) Cue();
    fState = State_Running;
    StartPlaying();
    return S_OK;
  }
  HRESULT Pause() override {
    if (fState == State_Running) StopPlaying();
    else if (fState == State_Stopped) Cue();
    fState = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    StopPlaying();
    // The position is kept, so a later Run goes on from here; rewinding takes a SetPositions call.
    fState = State_Stopped;
    return S_OK;
  }
  HRESULT GetState(LONG msTimeout, LONG* State) override {
    (void)msTimeout;
    if (!State) return E_POINTER;
    *State = fState;
    return S_OK;
  }

  // --- IMediaSeeking
  HRESULT SetTimeFormat(DSTimeFormat Format) override {
    // The format sets the units of GetDuration, GetCurrentPosition and SetPositions. fPosition
    // itself stays in 100 ns units whichever format is chosen.
    if (Format == TIME_FORMAT_MEDIA_TIME || (Format == TIME_FORMAT_FRAME && fSource && fSource->Decoder.FrameIndexed)) {
      fTimeFormat = Format;
      return S_OK;
    }
    return E_NOTIMPL;
  }
  HRESULT GetTimeFormat(DSTimeFormat* Format) override {
    if (!Format) return E_POINTER;
    *Format = fTimeFormat;
    return S_OK;
  }
  HRESULT GetDuration(int64_t* Duration) override {
    if (!Duration) return E_POINTER;
    *Duration = 0;
    if (!fSource) return E_NOTIMPL;
    *Duration = fTimeFormat == TIME_FORMAT_FRAME ? fSource->Decoder.FrameCount : fSource->Decoder.Duration;
    return S_OK;
  }
  HRESULT GetCurrentPosition(int64_t* Position) override {
    if (!Position) return E_POINTER;
    *Position = 0;
    if (!fSource) return E_NOTIMPL;
    const int64_t p = fPosition.load();
    *Position = fTimeFormat == TIME_FORMAT_FRAME ? fSource->Decoder.PositionToFrame(p) : p;
    return S_OK;
  }
  HRESULT SetPositions(int64_t* Current, DWORD CurrentFlags, int64_t* Stop, DWORD StopFlags) override {
    (void)Stop;
    (void)StopFlags;
    if (!fSource) return E_NOTIMPL;
    // Without the absolute flag the current position stays as it is, and the call still succeeds.
    if (!(CurrentFlags & AM_SEEKING_AbsolutePositioning)) return S_OK;
    if (!Current) return E_POINTER;
    const int64_t p = fTimeFormat == TIME_FORMAT_FRAME ? fSource->Decoder.FrameToPosition(*Current) : *Current;
    // The thread is joined before the position changes, since it writes fPosition and uses the
    // decoder too. Restarting it afterwards also takes a new start time, so frames are timed from
    // the new position.
    const bool running = fState == State_Running;
    if (running) StopPlaying();
    fPosition = p < 0 ? 0 : p;
    // Clearing the flag makes Cue seek again. A stopped graph puts that off until the next Run,
    // Pause or Step.
    fCued = false;
    if (fState != State_Stopped) Cue();
    if (running) StartPlaying();
    return S_OK;
  }

  // --- IMediaEventEx
  HRESULT SetNotifyWindow(HWND Window, UINT Message, LONG_PTR Instance) override {
    std::lock_guard<std::mutex> g(fEventLock);
    fNotifyWindow = Window;
    fNotifyMessage = Message;
    fNotifyInstance = Instance;
    return S_OK;
  }
  // Never waits: an empty queue returns E_FAIL at once, so a caller can loop until failure to
  // drain it. Both parameters are 0 for every event.
  HRESULT GetEvent(LONG* Code, LONG_PTR* Param1, LONG_PTR* Param2, LONG msTimeout) override {
    (void)msTimeout;
    if (!Code || !Param1 || !Param2) return E_POINTER;
    std::lock_guard<std::mutex> g(fEventLock);
    if (fEvents.empty()) return E_FAIL;
    *Code = fEvents.front();
    *Param1 = *Param2 = 0;
    fEvents.pop_front();
    return S_OK;
  }

  // --- IMediaFilter
  HRESULT SetSyncSource(IReferenceClock* Clock) override {
    // Only whether a clock is given matters. With one, frames are paced by the application clock,
    // not by the object passed; with null they go out as fast as they decode.
    fPaced = Clock != nullptr;
    return S_OK;
  }

  // --- IVideoFrameStep
  HRESULT Step(DWORD Frames, IUnknown* StepObject) override {
    if (StepObject || Frames == 0) return E_INVALIDARG;
    if (!fSource) return E_UNEXPECTED;
    if (fState == State_Running) StopPlaying();
    else if (fState == State_Stopped) Cue();
    fState = State_Paused;
    DShowDecoder& d = fSource->Decoder;
    for (DWORD i = 0; i < Frames; i++) {
      // A frame that the playing thread decoded but did not send yet is the
      // next one.
      const bool pending = d.HasFrame() && d.FramePosition() > fPosition;
      // For example, with fPosition at 400,000 and the decoder holding the frame at 800,000, that
      // frame is delivered as it is; calling Next would skip it.
      if (!pending && !d.Next()) {
        // Running out of frames ends the step with the completion event in place of
        // EC_STEP_COMPLETE, even if some frames were stepped.
        Event(EC_COMPLETE);
        return S_OK;
      }
      fPosition = d.FramePosition();
      // Each frame on the way is delivered, not just the last one.
      Deliver();
    }
    Event(EC_STEP_COMPLETE);
    return S_OK;
  }
  HRESULT CanStep(LONG Multiple, IUnknown* StepObject) override {
    (void)Multiple;
    return fSource && !StepObject ? S_OK : S_FALSE;
  }
  // Step finishes all its work before it returns, so there is never one left to cancel.
  HRESULT CancelStep() override { return S_OK; }

 private:
  // Decodes the frame at the position and hands it on (a paused graph
  // shows its current frame).
  void Cue() {
    if (!fSource || fCued) return;
    // Set before the seek, so a failed seek is not repeated until SetPositions clears the flag.
    fCued = true;
    if (fSource->Decoder.Seek(fPosition)) Deliver();
  }
  // Runs on whichever thread advanced the decoder, so a grabber callback can come from the playing
  // thread or from inside Run, Pause, Step or SetPositions. The callback returns before the
  // renderer gets the frame.
  void Deliver() {
    const int64_t p = fSource->Decoder.FramePosition();
    if (fGrabber) fGrabber->Receive(fSource->Decoder, p);
    if (fRenderer) fRenderer->Receive(fSource->Decoder);
  }
  void Event(LONG Code) {
    std::lock_guard<std::mutex> g(fEventLock);
    fEvents.push_back(Code);
    // The event is queued first so that the window finds it on receiving the message. Posting does
    // not wait for the window's thread, which may itself be blocked in StopPlaying joining this
    // one.
    if (fNotifyWindow) PostMessage(fNotifyWindow, fNotifyMessage, 0, fNotifyInstance);
  }
  void StartPlaying() {
    // A thread that reached the end by itself stays joinable until StopPlaying joins it.
    if (!fSource || fPlayer.joinable()) return;
    // Clears the signal of an earlier StopPlaying, which would end the new thread before its first
    // frame.
    fStopEvent.ResetEvent();
    // The start is the moment of the call, not the moment the thread gets to
    // run: a thread that starts late must not shift every frame after it.
    const uint64_t startMs = GetTickCount64();
    fPlayer = std::thread([this, startMs] { Play(startMs); });
  }
  // The event wakes the thread from its wait for the next frame, so the join need not last until
  // that frame is due. It must not be called from a grabber callback on the playing thread, which
  // would then join itself.
  void StopPlaying() {
    if (!fPlayer.joinable()) return;
    fStopEvent.SetEvent();
    fPlayer.join();
  }
  // The playing thread: each frame after the current one at its time on the
  // application clock (at once without a sync source), then the end event.
  void Play(uint64_t startMs) {
    DShowDecoder& d = fSource->Decoder;
    // Frame times are measured from the frame the decoder already holds, because Next moves on to
    // the one after it.
    const int64_t startPos = d.HasFrame() ? d.FramePosition() : fPosition.load();
    while (true) {
      if (!d.Next()) {
        // The state stays State_Running after the end; it is up to the receiver of the event to
        // pause, stop or seek.
        Event(EC_COMPLETE);
        return;
      }
      const int64_t p = d.FramePosition();
      // Converts 100 ns units to milliseconds: with startMs 5000 and a frame 400,000 units after
      // startPos, due is 5040. Being counted from the start and not from the previous frame, small
      // delays do not add up.
      const uint64_t due = startMs + uint64_t(p > startPos ? (p - startPos) / 10000 : 0);
      // A stop here leaves the frame decoded but undelivered and fPosition unchanged, which is how
      // Step recognises it as pending. Unpaced playing only polls the event.
      if (fPaced ? fStopEvent.WaitForClockUntil(due) == wrSignaled : fStopEvent.WaitFor(0) == wrSignaled) return;
      // Set before delivery, so a callback that asks for the position gets that of the frame it
      // was handed.
      fPosition = p;
      Deliver();
    }
  }

  std::vector<std::pair<std::string, std::unique_ptr<IBaseFilter>>> fFilters;
  // These three point into fFilters and own nothing.
  SourceFilter* fSource = nullptr;
  GrabberFilter* fGrabber = nullptr;
  RendererFilter* fRenderer = nullptr;
  std::atomic<LONG> fState{State_Stopped};
  DSTimeFormat fTimeFormat = TIME_FORMAT_MEDIA_TIME;
  // Atomic because the playing thread writes it while GetCurrentPosition may read it from another.
  std::atomic<int64_t> fPosition{0};
  // True once the frame at fPosition has been sought, so that Cue does it only once per position.
  bool fCued = false;
  bool fPaced = true;
  std::thread fPlayer;
  TEvent fStopEvent{true, false};
  // Guards the event queue and the notify fields, which the playing thread uses in Event.
  std::mutex fEventLock;
  std::deque<LONG> fEvents;
  HWND fNotifyWindow = nullptr;
  UINT fNotifyMessage = 0;
  LONG_PTR fNotifyInstance = 0;
};

class CaptureBuilder : public IUnknown, public ICaptureGraphBuilder2 {
 public:
  HRESULT SetFiltergraph(IGraphBuilder* Graph) override {
    // Only this file's own graph class will do, as RenderStream needs its Owns and Connect. The
    // graph is borrowed, and a failed call also drops the one set before.
    fGraph = dynamic_cast<FilterGraph*>(Graph);
    return fGraph ? S_OK : E_INVALIDARG;
  }
  // Writing to a file is not supported: the outputs are cleared and the call reports an
  // unregistered class.
  HRESULT SetOutputFileName(DSSubtype Type, const char16_t* FileName, IBaseFilter** Mux, void** Sink) override {
    (void)Type;
    (void)FileName;
    if (Mux) *Mux = nullptr;
    if (Sink) *Sink = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  HRESULT RenderStream(const DSPinCategory* Category, const DSMajorType* Type, IBaseFilter* Source,
                       IBaseFilter* Intermediate, IBaseFilter* Sink) override {
    (void)Category;
    if (!fGraph) return E_UNEXPECTED;
    if (!Source) return E_POINTER;
    // Files carry no stream but video that anything here can take.
    if (Type && *Type != DSMajorType::Video) return VFW_E_CANNOT_RENDER;
    auto* source = dynamic_cast<SourceFilter*>(Source);
    // Every filter given must already be in the graph, which keeps it alive for the connection;
    // the intermediate and the sink may be null.
    if (!source || !fGraph->Owns(Source) || (Intermediate && !fGraph->Owns(Intermediate)) ||
        (Sink && !fGraph->Owns(Sink)))
      return VFW_E_CANNOT_RENDER;
    auto* grabber = dynamic_cast<GrabberFilter*>(Intermediate);
    // A Colour filter is accepted but passed on as a null grabber, and a NullRenderer likewise as
    // a null renderer, so frames bypass both.
    if (Intermediate && !grabber && Intermediate->ClassId() != DSClass::Colour) return VFW_E_CANNOT_RENDER;
    auto* renderer = dynamic_cast<RendererFilter*>(Sink);
    if (Sink && !renderer && Sink->ClassId() != DSClass::NullRenderer) return VFW_E_CANNOT_RENDER;
    return fGraph->Connect(source, grabber, renderer);
  }

 private:
  FilterGraph* fGraph = nullptr;
};

}  // namespace dshow_cpp

// The caller owns the new object until it hands it over, as with a filter given to AddFilter.
HRESULT CoCreateInstance(DSClass Class, IUnknown** Object) {
  using namespace dshow_cpp;
  if (!Object) return E_POINTER;
  *Object = nullptr;
  IUnknown* made = nullptr;
  switch (Class) {
    case DSClass::FilterGraph: made = new FilterGraph; break;
    case DSClass::CaptureGraphBuilder2: made = new CaptureBuilder; break;
    case DSClass::Colour:
    case DSClass::NullRenderer: made = new PlainFilter(Class); break;
    case DSClass::SampleGrabber: made = new GrabberFilter; break;
    case DSClass::VideoMixingRenderer: made = new RendererFilter; break;
    case DSClass::SystemClock: made = new AppClock; break;
    // FileSource ends up here too, since a source needs a file to open and is made by
    // AddSourceFilter.
    default: return REGDB_E_CLASSNOTREG;
  }
  *Object = made;
  return S_OK;
}

std::u16string DSWideName(const std::string& Utf8) {
  std::u16string r;
  for (size_t i = 0; i < Utf8.size();) {
    const uint8_t c = uint8_t(Utf8[i]);
    // The lead byte gives the sequence length, and the mask on the next line keeps its payload
    // bits: for C3 A9, n is 2, the mask is 0x1F, and (3 << 6) | 0x29 gives U+00E9.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : c & (0xFFu >> (n + 1));
    // The size check stops a sequence cut off by the end of the string from being read past it.
    for (size_t k = 1; k < n && i + k < Utf8.size(); ++k) cp = (cp << 6) | (uint8_t(Utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600 after the
      // subtraction, giving D83D and DE00.
      r += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      r += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      r += char16_t(cp);
    }
  }
  return r;
}

std::string DSNarrowName(const char16_t* Utf16) {
  std::string r;
  // A null pointer gives an empty string, like an empty name.
  for (const char16_t* p = Utf16; p && *p; ++p) {
    uint32_t c = *p;
    // Joins a surrogate pair, with ++p consuming the second half: D83D DE00 becomes 0x1F600.
    // Looking at p[1] stays within the string because *p is not the terminator.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
    if (c < 0x80) {
      r += char(c);
    } else if (c < 0x800) {
      r += char(0xC0 | (c >> 6));
      r += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      r += char(0xE0 | (c >> 12));
      r += char(0x80 | ((c >> 6) & 0x3F));
      r += char(0x80 | (c & 0x3F));
    } else {
      r += char(0xF0 | (c >> 18));
      r += char(0x80 | ((c >> 12) & 0x3F));
      r += char(0x80 | ((c >> 6) & 0x3F));
      r += char(0x80 | (c & 0x3F));
    }
  }
  return r;
}
