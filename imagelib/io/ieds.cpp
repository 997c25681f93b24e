// Video graphs (TIEDirectShow, declared with the view in pictorview.h):
// building, driving and grabbing from one filter graph.
#include "imagelib/io/ieds.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "imagelib/core/ieview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Clock.h"
#include "platform/winapi/ObjBase.h"
#include "platform/winapi/WinUser.h"

namespace ieds_cpp {

struct SubtypeName {
  DSSubtype Subtype;
  const char* Name;
};
// IEMediaSubtypeName scans this table from the top and takes the first match, so a subtype without
// a row here has an empty name.
const SubtypeName kSubtypeNames[] = {
    {DSSubtype::CLPL, "CLPL"},         {DSSubtype::YUYV, "YUYV"},         {DSSubtype::IYUV, "IYUV"},
    {DSSubtype::YVU9, "YVU9"},         {DSSubtype::Y411, "Y411"},         {DSSubtype::Y41P, "Y41P"},
    {DSSubtype::YUY2, "YUY2"},         {DSSubtype::YVYU, "YVYU"},         {DSSubtype::UYVY, "UYVY"},
    {DSSubtype::Y211, "Y211"},         {DSSubtype::YV12, "YV12"},         {DSSubtype::CLJR, "CLJR"},
    {DSSubtype::IF09, "IF09"},         {DSSubtype::CPLA, "CPLA"},         {DSSubtype::MJPG, "MJPG"},
    {DSSubtype::TVMJ, "TVMJ"},         {DSSubtype::WAKE, "WAKE"},         {DSSubtype::CFCC, "CFCC"},
    {DSSubtype::IJPG, "IJPG"},         {DSSubtype::Plum, "Plum"},         {DSSubtype::DVCS, "DVCS"},
    {DSSubtype::DVSD, "DVSD"},         {DSSubtype::MDVF, "MDVF"},         {DSSubtype::RGB1, "RGB1"},
    {DSSubtype::RGB4, "RGB4"},         {DSSubtype::RGB8, "RGB8"},         {DSSubtype::RGB565, "RGB565"},
    {DSSubtype::RGB555, "RGB555"},     {DSSubtype::RGB24, "RGB24"},       {DSSubtype::RGB32, "RGB32"},
    {DSSubtype::ARGB1555, "ARGB1555"}, {DSSubtype::ARGB4444, "ARGB4444"}, {DSSubtype::ARGB32, "ARGB32"},
    {DSSubtype::AYUV, "AYUV"},         {DSSubtype::AI44, "AI44"},         {DSSubtype::IA44, "IA44"},
};

struct StandardName {
  // A single flag of the mask, so that one AND tests it; the row with 0 can never match such a
  // test and IEVideoStandardNames skips it.
  uint32_t Bit;
  const char* Name;
};
// Bit 0x40 has no standard of its own and no name.
const StandardName kStandardNames[] = {
    {0, "None"},           {0x1, "NTSC_M"},        {0x2, "NTSC_M_J"},   {0x4, "NTSC_433"},  {0x10, "PAL_B"},
    {0x20, "PAL_D"},       {0x80, "PAL_H"},        {0x100, "PAL_I"},    {0x200, "PAL_M"},   {0x400, "PAL_N"},
    {0x800, "PAL_60"},     {0x1000, "SECAM_B"},    {0x2000, "SECAM_D"}, {0x4000, "SECAM_G"}, {0x8000, "SECAM_H"},
    {0x10000, "SECAM_K"},  {0x20000, "SECAM_K1"},  {0x40000, "SECAM_L"}, {0x80000, "SECAM_L1"},
    {0x100000, "PAL_N_COMBO"},
};

// The library's time formats in their order, as the platform names them.
const DSTimeFormat kTimeFormats[] = {TIME_FORMAT_NONE,  TIME_FORMAT_FRAME, TIME_FORMAT_SAMPLE,
                                     TIME_FORMAT_FIELD, TIME_FORMAT_BYTE,  TIME_FORMAT_MEDIA_TIME};

// The graphs that exist: a posted message names its graph by address.
std::mutex& LiveLock() {
  static std::mutex m;
  return m;
}
// Hold LiveLock for every access. Like the lock, the set is a local static, built at its first
// use, so it is ready whenever the first graph is constructed.
std::set<TIEDirectShow*>& LiveGraphs() {
  static std::set<TIEDirectShow*> s;
  return s;
}

// The milliseconds SetPosition waits for a seek, and the frame-time
// measurement waits for the position to move.
constexpr uint64_t kSeekWaitMs = 5000;
constexpr uint64_t kMeasureWaitMs = 2000;

// For a media type that lives on the stack or inside another block: only the format block is
// freed. The fields are reset afterwards, so a second call finds cbFormat 0 and frees nothing.
void FreeFormat(AM_MEDIA_TYPE& Type) {
  if (Type.cbFormat != 0) CoTaskMemFree(Type.pbFormat);
  Type.cbFormat = 0;
  Type.pbFormat = nullptr;
}

}  // namespace ieds_cpp

std::string IEMediaSubtypeName(DSSubtype Subtype) {
  for (const auto& e : ieds_cpp::kSubtypeNames)
    if (e.Subtype == Subtype) return e.Name;
  return "";
}

// Names come in table order, separated by single spaces: 0x11 gives "NTSC_M PAL_B". Bits without a
// row add nothing, so 0x40 alone and 0 both give an empty string, not "None".
std::string IEVideoStandardNames(uint32_t Mask) {
  std::string r;
  for (const auto& e : ieds_cpp::kStandardNames) {
    if (e.Bit == 0 || (Mask & e.Bit) == 0) continue;
    if (!r.empty()) r += ' ';
    r += e.Name;
  }
  return r;
}

// The value is used directly as an index, so kTimeFormats must keep the order of
// TIEDShowTimeFormat and have an entry for each value up to dtfMediaTime. Larger values give
// TIME_FORMAT_NONE.
DSTimeFormat IEDShowTimeFormatId(TIEDShowTimeFormat Format) {
  return Format <= dtfMediaTime ? ieds_cpp::kTimeFormats[Format] : TIME_FORMAT_NONE;
}

// Frees the structure as well as its format block, so it must itself come from CoTaskMemAlloc; a
// type on the stack goes through FreeFormat instead. The format block goes first because its
// pointer is stored in the structure.
void IEDeleteMediaType(AM_MEDIA_TYPE* MediaType) {
  if (!MediaType) return;
  ieds_cpp::FreeFormat(*MediaType);
  MediaType->pUnk = nullptr;
  CoTaskMemFree(MediaType);
}

// ---------------------------------------------------------------------------
// The grabber's callback

HRESULT TIESampleGrabberCB::SampleCB(double SampleTime, void* Sample) {
  (void)SampleTime;
  (void)Sample;
  return S_OK;
}

HRESULT TIESampleGrabberCB::BufferCB(double SampleTime, BYTE* Buffer, LONG BufferLen) {
  (void)SampleTime;
  (void)Buffer;
  (void)BufferLen;
  // Runs on the playing thread: only a post, and nothing escapes to it.
  try {
    // Posting returns without waiting for the window's thread, so playback is not held up by a
    // slow receiver. The message carries the graph's address and may be handled after the graph is
    // gone, so the receiver has to ask IsLive before using it.
    if (fOwner) PostMessage(fOwner->NotifyWindow(), fOwner->NewFrameMessage(), 0, LPARAM(fOwner));
  } catch (...) {
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// The graph object

TIEDirectShow::TIEDirectShow() {
  OleInitialize(nullptr);
  std::lock_guard<std::mutex> g(ieds_cpp::LiveLock());
  ieds_cpp::LiveGraphs().insert(this);
}

TIEDirectShow::~TIEDirectShow() {
  {
    // The graph leaves the set before it is taken down, so a message handled from here on is
    // refused by IsLive. The lock is released before Disconnect, which stops the playing thread
    // and may take time.
    std::lock_guard<std::mutex> g(ieds_cpp::LiveLock());
    ieds_cpp::LiveGraphs().erase(this);
  }
  Disconnect();
}

// Compares addresses only and never dereferences Graph, so it may be given a pointer to a graph
// that has been destroyed.
bool TIEDirectShow::IsLive(TIEDirectShow* Graph) {
  std::lock_guard<std::mutex> g(ieds_cpp::LiveLock());
  return ieds_cpp::LiveGraphs().count(Graph) != 0;
}

// Set the window before Connect to get frame messages: BuildGraph installs the grabber's callback
// only if a window is known by then. Event messages can be redirected later, which the last step
// does for a graph that is already connected.
void TIEDirectShow::SetNotifyWindow(HWND Window, uint32_t NewFrameMessage, uint32_t EventMessage) {
  fNotifyWindow = Window;
  fNewFrameMessage = NewFrameMessage;
  fEventMessage = EventMessage;
  if (IsConnected() && fMediaEvent) fMediaEvent->SetNotifyWindow(Window, EventMessage, LONG_PTR(this));
}

void TIEDirectShow::SetNotifyWindow(HWND Window) { SetNotifyWindow(Window, IEM_NEWFRAME, IEM_EVENT); }

// A DVD path takes precedence: when it is set, SourceFileName and the input filters are not looked
// at.
void TIEDirectShow::Connect() {
  if (!DVDPath.empty())
    BuildDVDGraph();
  else
    BuildGraph();
}

// Creates a filter and adds it to the current graph under Name. Once added it belongs to the
// graph, and the returned pointer is only borrowed. Null means the class could not be created, is
// no filter, or there is no graph to own it; in the last two cases the object is deleted here.
IBaseFilter* TIEDirectShow::CreateFilter(DSClass Class, const char* Name) {
  IUnknown* object = nullptr;
  if (FAILED(CoCreateInstance(Class, &object)) || !object) return nullptr;
  auto* filter = QueryInterface<IBaseFilter>(object);
  if (!filter || !fGraph) {
    delete object;
    return nullptr;
  }
  fGraph->AddFilter(filter, Name);
  return filter;
}

// Rebuilds everything from the public settings in a fixed order: the filters are added, then
// connected by the builder, and then the control interfaces are fetched and the clock chosen. If
// no graph can be made it returns early with those interfaces null, and the playback methods then
// do nothing or answer 0.
void TIEDirectShow::BuildGraph() {
  ReleaseAll();
  IUnknown* object = nullptr;
  CoCreateInstance(DSClass::FilterGraph, &object);
  fGraphObject = object;
  fGraph = QueryInterface<IGraphBuilder>(object);
  object = nullptr;
  CoCreateInstance(DSClass::CaptureGraphBuilder2, &object);
  fBuilderObject = object;
  fBuilder = QueryInterface<ICaptureGraphBuilder2>(object);
  if (!fGraph) return;
  // The builder has to be bound to this graph before SetOutputFileName and RenderStream below,
  // which act on the graph it was given.
  if (fBuilder) fBuilder->SetFiltergraph(fGraph);
  // Capture inputs and codecs never exist here; set ones would join the graph.
  if (VideoInputFilter) fGraph->AddFilter(VideoInputFilter, "VideoCapture");
  if (AudioInputFilter) fGraph->AddFilter(AudioInputFilter, "AudioCapture");
  if (!SourceFileName.empty()) {
    std::u16string wide = DSWideName(SourceFileName);
    if (wide.size() > 2048) wide.resize(2048);
    fGraph->AddSourceFilter(wide.c_str(), "FileFilter", &fSourceFilter);
  }
  if (VideoCodecFilter) fGraph->AddFilter(VideoCodecFilter, "VideoCodec");
  if (AudioCodecFilter) fGraph->AddFilter(AudioCodecFilter, "AudioCodec");
  IBaseFilter* mux = nullptr;
  if (!OutputFileName.empty() && fBuilder) {
    // Without a dot rfind gives npos, which min turns into the length, so the extension is empty:
    // "clip.AVI" yields ".avi" after lowering, "clip" yields "". A dot in a folder name yields
    // text that matches neither test below.
    std::string ext = OutputFileName.substr(std::min(OutputFileName.size(), OutputFileName.rfind('.')));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::u16string wide = DSWideName(OutputFileName);
    // mux stays null for other extensions, and then no file is written and the stream ends in the
    // video or null renderer.
    if (ext == ".avi") fBuilder->SetOutputFileName(DSSubtype::Avi, wide.c_str(), &mux, nullptr);
    if (ext == ".asf") fBuilder->SetOutputFileName(DSSubtype::Asf, wide.c_str(), &mux, nullptr);
  }
  // The end of the chain is chosen in steps: the file writer if there is one, replaced by the
  // video renderer when video is shown, and a null renderer if neither exists, so that the stream
  // still has somewhere to end.
  IBaseFilter* renderer = mux;
  IBaseFilter* compressor = VideoCodecFilter;
  if (!compressor) compressor = fColourConverter = CreateFilter(DSClass::Colour, "ColorConverter");
  if (EnableSampleGrabber && !VideoCodecFilter) {
    fGrabberFilter = CreateFilter(DSClass::SampleGrabber, "SampleGrabber");
    fSampleGrabber = QueryInterface<ISampleGrabber>(fGrabberFilter);
    if (fSampleGrabber) {
      // Keeps a copy of the latest frame in the grabber; GetCurrentBuffer, on which
      // GrabFromSampleGrabber relies, needs it.
      fSampleGrabber->SetBufferSamples(1);
      AM_MEDIA_TYPE mt;
      mt.majortype = DSMajorType::Video;
      // Fixes the frames at three bytes per pixel, the layout GrabFromSampleGrabber and
      // CopyFrameBuffer copy into an ie24RGB bitmap without conversion.
      mt.subtype = DSSubtype::RGB24;
      fSampleGrabber->SetMediaType(&mt);
      if (fNotifyWindow) {
        fGrabberCallback = std::make_unique<TIESampleGrabberCB>(this);
        // The 1 selects BufferCB; 0 would select SampleCB, which does nothing here.
        fSampleGrabber->SetCallback(fGrabberCallback.get(), 1);
      }
    }
    // The grabber takes the converter's place as the intermediate filter passed to RenderStream;
    // the converter itself stays in the graph.
    compressor = fGrabberFilter;
  }
  if (fRenderVideo) {
    CreateVideoRenderer();
    renderer = fVideoRenderer;
  }
  if (!renderer) renderer = fNullRenderer = CreateFilter(DSClass::NullRenderer, "NullRenderer");
  IBaseFilter* source = nullptr;
  if (fBuilder) {
    const DSPinCategory capture = DSPinCategory::Capture, preview = DSPinCategory::Preview;
    const DSMajorType video = DSMajorType::Video, audio = DSMajorType::Audio;
    if (VideoInputFilter) {
      // Both a file and a view are wanted: the capture pin feeds the file through the compressor
      // and the preview pin feeds the screen directly. Otherwise one branch is enough.
      if (mux && mux != renderer) {
        fBuilder->RenderStream(&capture, &video, VideoInputFilter, compressor, mux);
        fBuilder->RenderStream(&preview, &video, VideoInputFilter, nullptr, renderer);
      } else {
        fBuilder->RenderStream(&capture, &video, VideoInputFilter, compressor, renderer);
      }
      source = VideoInputFilter;
    }
    if (AudioInputFilter) fBuilder->RenderStream(&capture, &audio, AudioInputFilter, AudioCodecFilter, renderer);
    if (fSourceFilter) {
      // The first call takes whatever stream the source offers, the second asks for video
      // explicitly. The results are not checked, so a file that lacks one kind of stream does not
      // stop the build.
      fBuilder->RenderStream(nullptr, nullptr, fSourceFilter, compressor, renderer);
      fBuilder->RenderStream(nullptr, &video, fSourceFilter, compressor, renderer);
      if (renderer && AudioCodecFilter) fBuilder->RenderStream(nullptr, nullptr, fSourceFilter, AudioCodecFilter, renderer);
      source = fSourceFilter;
    }
    // With no renderer given, the builder uses the default audio renderer. When both a file and a
    // capture input are set, source is the file, so its sound is the one played.
    if (RenderAudio && source) fBuilder->RenderStream(nullptr, &audio, source, nullptr, nullptr);
  }
  fMediaControl = QueryInterface<IMediaControl>(fGraphObject);
  fMediaSeeking = QueryInterface<IMediaSeeking>(fGraphObject);
  fMediaEvent = QueryInterface<IMediaEventEx>(fGraphObject);
  // The graph's address travels with each event message, as it does with the frame messages, so
  // the receiver can check it with IsLive.
  if (fNotifyWindow && fMediaEvent) fMediaEvent->SetNotifyWindow(fNotifyWindow, fEventMessage, LONG_PTR(this));
  // No source here has a stream configuration, crossbar, tuner, analog
  // decoder or clock slave: those interfaces stay nil and their lists empty.
  fFrameStep = QueryInterface<IVideoFrameStep>(fGraphObject);
  if (auto* mf = QueryInterface<IMediaFilter>(fGraphObject); mf && ClockKind != dckDefault) {
    IReferenceClock* clock = nullptr;
    bool set = true;
    switch (ClockKind) {
      case dckSystemClock: {
        IUnknown* c = nullptr;
        CoCreateInstance(DSClass::SystemClock, &c);
        fSystemClock = c;
        clock = QueryInterface<IReferenceClock>(c);
        break;
      }
      case dckVideoInput: clock = VideoInputFilter ? VideoInputFilter->ReferenceClock() : nullptr; break;
      case dckVideoRenderer: clock = fVideoRenderer ? fVideoRenderer->ReferenceClock() : nullptr; break;
      case dckAudioInput: clock = AudioInputFilter ? AudioInputFilter->ReferenceClock() : nullptr; break;
      case dckAudioRenderer: {
        // The audio renderer is not created by this class; it can only have come in through
        // RenderStream, so it is looked up by name. If none was added, clock stays null and the
        // graph keeps its own.
        IBaseFilter* f = nullptr;
        fGraph->FindFilterByName("Audio Renderer", &f);
        clock = f ? f->ReferenceClock() : nullptr;
        break;
      }
      default: break;
    }
    // Only dckNone plays unpaced: a kind whose filter has no clock keeps the
    // graph's own, the application clock.
    if (ClockKind != dckNone && !clock) set = false;
    if (set) mf->SetSyncSource(clock);
  }
  VideoFormats.clear();
  CrossbarInputs.clear();
}

void TIEDirectShow::CreateVideoRenderer() {
  // Replaces an existing renderer: it must leave the graph before it is deleted, or the graph
  // would still hold it. During BuildGraph there is none yet, as ReleaseAll has cleared the
  // pointer.
  if (fVideoRenderer && fGraph) {
    fGraph->RemoveFilter(fVideoRenderer);
    delete fVideoRenderer;
  }
  // Cleared before the new filter is made, since the two interfaces belonged to the old renderer;
  // if creation fails the users of fWindowlessControl see null and skip their work.
  fVideoRenderer = nullptr;
  fRendererConfig = nullptr;
  fWindowlessControl = nullptr;
  fVideoRenderer = CreateFilter(DSClass::VideoMixingRenderer, "Video Mixing Renderer");
  if (!fVideoRenderer) return;
  fRendererConfig = QueryInterface<IVMRFilterConfig>(fVideoRenderer);
  if (fRendererConfig) {
    fRendererConfig->SetNumberOfStreams(1);
    // The mode has to be set before the renderer is connected and before its windowless interface
    // is used, so this method runs ahead of the RenderStream calls.
    fRendererConfig->SetRenderingMode(VMRMode_Windowless);
  }
  fWindowlessControl = QueryInterface<IVMRWindowlessControl>(fVideoRenderer);
  if (fWindowlessControl) {
    fWindowlessControl->SetVideoClippingWindow(fNotifyWindow);
    // The picture fills the whole destination rectangle without borders; keeping its proportions
    // is up to whoever calls SetVideoPosition.
    fWindowlessControl->SetAspectRatioMode(VMR_ARMODE_NONE);
  }
  if (fNotifyWindow) InvalidateRect(fNotifyWindow, nullptr, 0);
}

void TIEDirectShow::BuildDVDGraph() {
  ReleaseAll();
  IUnknown* object = nullptr;
  CoCreateInstance(DSClass::FilterGraph, &object);
  fGraphObject = object;
  fGraph = QueryInterface<IGraphBuilder>(object);
  if (!fGraph) return;
  // No DVD navigator exists here: the graph stays empty.
  IBaseFilter* navigator = CreateFilter(DSClass::DVDNavigator, "DVD Navigator");
  if (!navigator) return;
}

// The interface and filter pointers are borrowed, so they are just cleared; only the builder, the
// graph, the callback and the system clock are owned and freed. Safe to repeat, as each pointer is
// null afterwards.
void TIEDirectShow::ReleaseAll() {
  fFrameStep = nullptr;
  fMediaControl = nullptr;
  fMediaSeeking = nullptr;
  fMediaEvent = nullptr;
  fSampleGrabber = nullptr;
  fWindowlessControl = nullptr;
  fRendererConfig = nullptr;
  fVideoRenderer = nullptr;
  fNullRenderer = nullptr;
  fGrabberFilter = nullptr;
  fColourConverter = nullptr;
  fSourceFilter = nullptr;
  fBuilder = nullptr;
  fGraph = nullptr;
  // The graph stops its playing thread and frees its filters before the
  // callback they may call goes.
  delete fBuilderObject;
  fBuilderObject = nullptr;
  delete fGraphObject;
  fGraphObject = nullptr;
  fGrabberCallback.reset();
  // The graph may be using this clock for its pacing, so it goes only after the graph.
  delete fSystemClock;
  fSystemClock = nullptr;
}

// State 0 means stopped, so Stop is sent only to a paused or running graph. May be called again,
// or without a graph.
void TIEDirectShow::Disconnect() {
  if (fMediaControl && GetState() != 0) fMediaControl->Stop();
  ReleaseAll();
}

void TIEDirectShow::Run() {
  if (fMediaControl) fMediaControl->Run();
}

void TIEDirectShow::Pause() {
  if (fMediaControl) fMediaControl->Pause();
}

int32_t TIEDirectShow::GetState() {
  if (!fMediaControl) return 0;
  LONG state = 0;
  // Waits up to 100 ms for a state change in progress. The answer is 0 stopped, 1 paused or 2
  // running; without a graph it is 0 too.
  fMediaControl->GetState(100, &state);
  return int32_t(state);
}

void TIEDirectShow::SetTimeFormat(TIEDShowTimeFormat Format) {
  if (fMediaSeeking && Format <= dtfMediaTime) fMediaSeeking->SetTimeFormat(IEDShowTimeFormatId(Format));
}

// The reverse of IEDShowTimeFormatId by a search of the same table. No graph, a failed query and
// an unknown format all give dtfNone.
TIEDShowTimeFormat TIEDirectShow::GetTimeFormat() {
  DSTimeFormat f = TIME_FORMAT_NONE;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetTimeFormat(&f))) return dtfNone;
  for (int i = 0; i <= dtfMediaTime; ++i)
    if (ieds_cpp::kTimeFormats[i] == f) return TIEDShowTimeFormat(i);
  return dtfNone;
}

// In units of the current time format. A failure also gives 0, so the caller cannot tell it from
// an empty medium; GetCurrentPosition follows the same rule.
int64_t TIEDirectShow::GetDuration() {
  int64_t d = 0;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetDuration(&d))) return 0;
  return d;
}

int64_t TIEDirectShow::GetCurrentPosition() {
  int64_t p = 0;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetCurrentPosition(&p))) return 0;
  return p;
}

// Position is in the current time format, and the stop position is left as it was. The call blocks
// until the seek is done or kSeekWaitMs has passed.
void TIEDirectShow::SetPosition(int64_t Position) {
  if (!fMediaSeeking) return;
  fMediaSeeking->SetPositions(&Position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (!fMediaControl) return;
  // The seek is complete when the state answers S_OK; a graph that never
  // does is given up after a while of the application clock.
  const uint64_t deadline = GetTickCount64() + ieds_cpp::kSeekWaitMs;
  while (true) {
    const uint64_t now = GetTickCount64();
    LONG state = 0;
    // Each query may wait only for the time that is left: 1200 ms into the 5000 it gets 3800. At
    // or past the deadline it gets 0, which keeps the unsigned subtraction from wrapping, and the
    // loop ends whatever the answer.
    if (fMediaControl->GetState(LONG(deadline > now ? deadline - now : 0), &state) == S_OK || now >= deadline) return;
    // GetState can return early without S_OK; the pause keeps the loop from spinning then.
    Sleep(1);
  }
}

// Width and Height are written only when the grabber is connected with a VIDEOINFOHEADER, so the
// caller must give them initial values. Height is passed on as stored, and is negative for a
// top-down frame.
void TIEDirectShow::GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName) {
  (void)FormatName;  // only a stream configuration names the format
  if (!fSampleGrabber) return;
  AM_MEDIA_TYPE mt;
  if (FAILED(fSampleGrabber->GetConnectedMediaType(&mt))) return;
  if (mt.formattype == DSFormatType::VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    Width = vih->bmiHeader.biWidth;
    Height = vih->bmiHeader.biHeight;
  }
  ieds_cpp::FreeFormat(mt);
}

// The frame time in units of 100 ns: 25 frames a second give 400000. It comes from the connected
// format if that states one; otherwise the graph is played briefly and measured, which moves the
// position and leaves the graph paused.
int64_t TIEDirectShow::GetAverageFrameTime() {
  int64_t r = 0;
  if (fSampleGrabber) {
    AM_MEDIA_TYPE mt;
    if (SUCCEEDED(fSampleGrabber->GetConnectedMediaType(&mt))) {
      const bool videoInfo = mt.formattype == DSFormatType::VideoInfo;
      if (videoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        r = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
      ieds_cpp::FreeFormat(mt);
      // Another kind of format ends here with 0, without starting the graph.
      if (!videoInfo) return 0;
    }
  }
  if (r != 0) return r;
  // Play until the position moves from its first non-zero value.
  const TIEDShowTimeFormat saved = GetTimeFormat();
  SetTimeFormat(dtfMediaTime);
  // -1 stands for "not seen yet". Readings of 0, 400000, 400000 and 800000 set first to 400000 and
  // last to 800000, so the result is 400000; if the deadline passes first, last is still -1 and
  // the result is 0.
  int64_t first = -1, last = -1;
  Run();
  const uint64_t deadline = GetTickCount64() + ieds_cpp::kMeasureWaitMs;
  while (true) {
    const int64_t p = GetCurrentPosition();
    if (first == -1) {
      if (p != 0) first = p;
    } else if (p != first) {
      last = p;
      break;
    }
    if (GetTickCount64() >= deadline) break;
    Sleep(10);
  }
  Pause();
  // The caller's format is restored only after the last reading, because first and last must both
  // be in media time.
  SetTimeFormat(saved);
  return last == -1 ? 0 : last - first;
}

// Takes the picture from the renderer and then, if there is a grabber, from the grabber, whose
// frame replaces the renderer's when it can be read. With neither, the bitmap is unchanged.
void TIEDirectShow::GetSample(TIEBitmap* Bitmap) {
  if (!Bitmap) return;
  if (fWindowlessControl) {
    // Remembered because loading the image resizes the bitmap. A bitmap that had a size gets it
    // back below by resampling; an empty one keeps the video's size.
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    BYTE* dib = nullptr;
    fWindowlessControl->GetCurrentImage(&dib);
    if (dib) {
      const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
      const size_t size = sizeof(BITMAPINFOHEADER) + size_t(header->biSizeImage);
      try {
        IEDIBToIEBitmap(dib, size, Bitmap, nullptr, 0, true);
      } catch (...) {
        // The image block is ours to free, so it is released on this path as well before the
        // exception goes on.
        CoTaskMemFree(dib);
        throw;
      }
      CoTaskMemFree(dib);
      if (w > 0 && h > 0 && (w != Bitmap->Width() || h != Bitmap->Height())) {
        TIEBitmap frame;
        // Allocate gives the bitmap a new pixel block, so the picture is copied first to serve as
        // the source of the resampling.
        frame.Assign(Bitmap);
        Bitmap->Allocate(w, h, frame.PixelFormat());
        IEResampleBitmap(&frame, Bitmap, rfNone, nullptr, nullptr);
      }
    }
  }
  if (fSampleGrabber) GrabFromSampleGrabber(Bitmap);
}

void TIEDirectShow::GrabFromSampleGrabber(TIEBitmap* Bitmap) {
  AM_MEDIA_TYPE mt;
  if (FAILED(fSampleGrabber->GetConnectedMediaType(&mt))) return;
  VIDEOINFOHEADER vih;
  const bool videoInfo = mt.formattype == DSFormatType::VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(vih);
  // The header is copied out because FreeFormat on the next line frees the block it lies in.
  if (videoInfo) std::memcpy(&vih, mt.pbFormat, sizeof(vih));
  ieds_cpp::FreeFormat(mt);
  if (!videoInfo) return;
  // A negative height only marks a top-down frame, so the absolute value is the row count.
  const int32_t w = vih.bmiHeader.biWidth, h = std::abs(vih.bmiHeader.biHeight);
  if (w < 1 || h < 1) return;
  if (Bitmap->Location() == ieFile) Bitmap->SetLocation(ieMemory);
  if (Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() != w || Bitmap->Height() != h) Bitmap->Allocate(w, h, ie24RGB);
  LONG size = 0;
  // With a null buffer the call only reports the size needed.
  if (FAILED(fSampleGrabber->GetCurrentBuffer(&size, nullptr)) || size <= 0) return;
  // The direct copy needs the bitmap's rows to be as long as the frame's, padding included: 10
  // rows of 304 bytes match a frame of 3040. Any other layout takes the row-by-row path below.
  if (Bitmap->Location() == ieMemory && int64_t(Bitmap->RowLen()) * h == size) {
    // The frame goes straight into the bitmap's block, which starts at its last row.
    fSampleGrabber->GetCurrentBuffer(&size, Bitmap->Scanline(h - 1));
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  if (FAILED(fSampleGrabber->GetCurrentBuffer(&size, buffer.data()))) return;
  // The second call may have changed size, so it is capped at what was really allocated.
  CopyFrameBuffer(buffer.data(), int32_t(std::min<size_t>(size_t(size), buffer.size())), Bitmap);
}

void TIEDirectShow::CopyFrameBuffer(const uint8_t* Buffer, int32_t Size, TIEBitmap* Bitmap) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const int32_t dibRow = DSFrameRowLen(w);
  // Bottom-up rows, only those the buffer holds whole.
  const int32_t rows = std::min(h, Size / dibRow);
  // Pixel bytes only, not the padding, since the two sides may pad their rows differently.
  const size_t bytes = size_t(std::min(w * 3, Bitmap->RowLen()));
  for (int32_t i = 0; i < rows; ++i)
    std::memcpy(Bitmap->Scanline(h - 1 - i), Buffer + int64_t(i) * dibRow, bytes);
}

void TIEDirectShow::SetVideoPosition(const TRect& Source, const TRect& Dest) {
  if (!fWindowlessControl) return;
  const RECT s = Source, d = Dest;
  fWindowlessControl->SetVideoPosition(&s, &d);
}

// Without a windowless renderer the arguments stay as they were; with one they are always written,
// and are 0 if the query fills in nothing.
void TIEDirectShow::GetNativeVideoSize(int32_t& Width, int32_t& Height) {
  if (!fWindowlessControl) return;
  LONG w = 0, h = 0;
  fWindowlessControl->GetNativeVideoSize(&w, &h, nullptr, nullptr);
  Width = w;
  Height = h;
}

// A windowless renderer has no window of its own to receive paint messages, so the owner of Window
// passes its painting on through here.
void TIEDirectShow::RepaintVideo(HWND Window, HDC DC) {
  if (fWindowlessControl) fWindowlessControl->RepaintVideo(Window, DC);
}
