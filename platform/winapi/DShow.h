#pragma once
// Video playback through a filter graph, over FFmpeg.
//
// What exists: the filter graph manager (with its media control, seeking,
// events, sync source and frame stepping), the capture graph builder as a connector, a file
// source (libavformat and libavcodec), a sample grabber that delivers
// bottom-up BGR rows (libswscale), a null renderer, a windowless video
// renderer that keeps the last frame and draws it into a window, and a
// reference clock that reads the application clock.
//
// What does not: capture devices, crossbars, tuners, the AVI and ASF
// multiplexers and the DVD navigator. Creating them fails with
// REGDB_E_CLASSNOTREG, and the builder finds none of their interfaces.
//
// Interfaces are abstract classes; an object gives its other interfaces
// through dynamic_cast. Objects made by CoCreateInstance belong to the
// caller until IGraphBuilder::AddFilter hands them to the graph, which frees
// its filters when it is deleted.
#include <cstdint>
#include <string>

#include "platform/winapi/ObjBase.h"
#include "platform/winapi/WinDef.h"

// 100-nanosecond units.
using REFERENCE_TIME = int64_t;

// The classes CoCreateInstance knows.
enum class DSClass : uint8_t {
  FilterGraph,
  CaptureGraphBuilder2,
  Colour,  // colour space converter: passes frames on unchanged
  SampleGrabber,
  NullRenderer,
  VideoMixingRenderer,
  SystemClock,
  FileSource,  // made by IGraphBuilder::AddSourceFilter only
  // Never available here.
  DVDNavigator,
  AviMux,
  AsfMux,
  VideoCapture,
  AudioCapture,
};

// Time formats of IMediaSeeking.
enum class DSTimeFormat : uint8_t { None, Frame, Byte, Sample, Field, MediaTime };
constexpr DSTimeFormat TIME_FORMAT_NONE = DSTimeFormat::None;
constexpr DSTimeFormat TIME_FORMAT_FRAME = DSTimeFormat::Frame;
constexpr DSTimeFormat TIME_FORMAT_BYTE = DSTimeFormat::Byte;
constexpr DSTimeFormat TIME_FORMAT_SAMPLE = DSTimeFormat::Sample;
constexpr DSTimeFormat TIME_FORMAT_FIELD = DSTimeFormat::Field;
constexpr DSTimeFormat TIME_FORMAT_MEDIA_TIME = DSTimeFormat::MediaTime;

enum class DSMajorType : uint8_t { None, Video, Audio };
// Media subtypes: the uncompressed and camera layouts, then the two
// container kinds of the multiplexers.
enum class DSSubtype : uint8_t {
  None,
  CLPL, YUYV, IYUV, YVU9, Y411, Y41P, YUY2, YVYU, UYVY, Y211, YV12, CLJR, IF09, CPLA, MJPG, TVMJ, WAKE, CFCC,
  IJPG, Plum, DVCS, DVSD, MDVF, RGB1, RGB4, RGB8, RGB565, RGB555, RGB24, RGB32, ARGB1555, ARGB4444, ARGB32,
  AYUV, AI44, IA44,
  Avi, Asf,
};
enum class DSFormatType : uint8_t { None, VideoInfo, WaveFormatEx };
// Pin categories of ICaptureGraphBuilder2::RenderStream.
enum class DSPinCategory : uint8_t { Capture, Preview };

struct VIDEOINFOHEADER {
  RECT rcSource{};
  RECT rcTarget{};
  DWORD dwBitRate = 0;
  DWORD dwBitErrorRate = 0;
  REFERENCE_TIME AvgTimePerFrame = 0;
  BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
  DSMajorType majortype = DSMajorType::None;
  DSSubtype subtype = DSSubtype::None;
  BOOL bFixedSizeSamples = 0;
  BOOL bTemporalCompression = 0;
  ULONG lSampleSize = 0;
  DSFormatType formattype = DSFormatType::None;
  void* pUnk = nullptr;
  ULONG cbFormat = 0;
  BYTE* pbFormat = nullptr;  // CoTaskMemAlloc'd
};

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
// GetState while a transition is not complete.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
// The filters cannot be connected (a second render of one source, audio).
constexpr HRESULT VFW_E_CANNOT_RENDER = int32_t(0x80040218u);
constexpr HRESULT VFW_E_NOT_CONNECTED = int32_t(0x80040209u);

constexpr DWORD AM_SEEKING_NoPositioning = 0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;

// Graph event codes.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_STEP_COMPLETE = 0x24;

// Rendering modes and aspect-ratio modes of the video mixing renderer.
constexpr DWORD VMRMode_Windowless = 0x2;
constexpr DWORD VMR_ARMODE_NONE = 0;

class IReferenceClock {
 public:
  virtual ~IReferenceClock() = default;
  virtual HRESULT GetTime(REFERENCE_TIME* Time) = 0;
};

class IBaseFilter : public IUnknown {
 public:
  virtual DSClass ClassId() const = 0;
  // The filter's own clock (nil: none).
  virtual IReferenceClock* ReferenceClock() { return nullptr; }
};

class IMediaControl {
 public:
  virtual ~IMediaControl() = default;
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // msTimeout is ignored: transitions complete before the call returns.
  virtual HRESULT GetState(LONG msTimeout, LONG* State) = 0;
};

class IMediaSeeking {
 public:
  virtual ~IMediaSeeking() = default;
  virtual HRESULT SetTimeFormat(DSTimeFormat Format) = 0;
  virtual HRESULT GetTimeFormat(DSTimeFormat* Format) = 0;
  virtual HRESULT GetDuration(int64_t* Duration) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* Position) = 0;
  virtual HRESULT SetPositions(int64_t* Current, DWORD CurrentFlags, int64_t* Stop, DWORD StopFlags) = 0;
};

class IMediaEventEx {
 public:
  virtual ~IMediaEventEx() = default;
  // Each event posts Message to Window with wParam 0 and lParam Instance.
  virtual HRESULT SetNotifyWindow(HWND Window, UINT Message, LONG_PTR Instance) = 0;
  // The oldest queued event; E_ABORT-like failure (E_FAIL) when none.
  virtual HRESULT GetEvent(LONG* Code, LONG_PTR* Param1, LONG_PTR* Param2, LONG msTimeout) = 0;
};

// Frame stepping of a graph with a file source. Step pauses a running or
// stopped graph, sends Frames further frames down it (the renderer keeps the
// last) and leaves it paused; EC_STEP_COMPLETE follows, or EC_COMPLETE when
// the stream ends first. StepObject must be nil (the whole graph steps).
class IVideoFrameStep {
 public:
  virtual ~IVideoFrameStep() = default;
  virtual HRESULT Step(DWORD Frames, IUnknown* StepObject) = 0;
  // S_OK when the graph can step (one frame, or several with Multiple), S_FALSE otherwise.
  virtual HRESULT CanStep(LONG Multiple, IUnknown* StepObject) = 0;
  // A step completes within Step: nothing is left to cancel.
  virtual HRESULT CancelStep() = 0;
};

class IMediaFilter {
 public:
  virtual ~IMediaFilter() = default;
  // Nil: frames go out as fast as they decode.
  virtual HRESULT SetSyncSource(IReferenceClock* Clock) = 0;
};

class ISampleGrabberCB {
 public:
  virtual ~ISampleGrabberCB() = default;
  virtual HRESULT SampleCB(double SampleTime, void* Sample) = 0;
  // Runs on the graph's streaming thread (or the thread that paused,
  // seeked or stepped the graph) with the frame's rows.
  virtual HRESULT BufferCB(double SampleTime, BYTE* Buffer, LONG BufferLen) = 0;
};

class ISampleGrabber {
 public:
  virtual ~ISampleGrabber() = default;
  virtual HRESULT SetBufferSamples(BOOL Buffer) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* Type) = 0;
  // WhichMethod 0 SampleCB, 1 BufferCB. The grabber does not own Callback.
  virtual HRESULT SetCallback(ISampleGrabberCB* Callback, LONG WhichMethod) = 0;
  // Fills Type; its format block is the caller's (CoTaskMemFree).
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* Type) = 0;
  // Buffer nil: *Size := the bytes of the last frame. Otherwise copies
  // the frame when *Size is large enough.
  virtual HRESULT GetCurrentBuffer(LONG* Size, void* Buffer) = 0;
};

class IVMRFilterConfig {
 public:
  virtual ~IVMRFilterConfig() = default;
  virtual HRESULT SetNumberOfStreams(DWORD Streams) = 0;
  virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
};

class IVMRWindowlessControl {
 public:
  virtual ~IVMRWindowlessControl() = default;
  virtual HRESULT SetVideoClippingWindow(HWND Window) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD Mode) = 0;
  virtual HRESULT SetVideoPosition(const RECT* Source, const RECT* Dest) = 0;
  virtual HRESULT GetNativeVideoSize(LONG* Width, LONG* Height, LONG* ARWidth, LONG* ARHeight) = 0;
  // Draws the last frame's source rectangle into the destination rectangle.
  virtual HRESULT RepaintVideo(HWND Window, HDC DC) = 0;
  // A packed DIB (header and 24-bit bottom-up rows), CoTaskMemAlloc'd.
  virtual HRESULT GetCurrentImage(BYTE** DIB) = 0;
};

class IGraphBuilder {
 public:
  virtual ~IGraphBuilder() = default;
  // The graph takes Filter over (also when the call fails).
  virtual HRESULT AddFilter(IBaseFilter* Filter, const char* Name) = 0;
  // Hands Filter back to the caller.
  virtual HRESULT RemoveFilter(IBaseFilter* Filter) = 0;
  virtual HRESULT FindFilterByName(const char* Name, IBaseFilter** Filter) = 0;
  // Opens FileName (UTF-16) and adds its source filter as Name.
  virtual HRESULT AddSourceFilter(const char16_t* FileName, const char* Name, IBaseFilter** Filter) = 0;
  // Renders every output of Filter to a null renderer.
  virtual HRESULT Render(IBaseFilter* Filter) = 0;
};

class ICaptureGraphBuilder2 {
 public:
  virtual ~ICaptureGraphBuilder2() = default;
  virtual HRESULT SetFiltergraph(IGraphBuilder* Graph) = 0;
  virtual HRESULT SetOutputFileName(DSSubtype Type, const char16_t* FileName, IBaseFilter** Mux, void** Sink) = 0;
  // Connects Source (through Intermediate when given) to Sink. Category
  // and Type nil: any.
  virtual HRESULT RenderStream(const DSPinCategory* Category, const DSMajorType* Type, IBaseFilter* Source,
                               IBaseFilter* Intermediate, IBaseFilter* Sink) = 0;
};

// An object of Class; REGDB_E_CLASSNOTREG for those that do not exist here
// (Object nil). The caller owns the object (delete frees it).
HRESULT CoCreateInstance(DSClass Class, IUnknown** Object);

// The interface I of Object, nil when it has none.
template <class I>
I* QueryInterface(IUnknown* Object) {
  return dynamic_cast<I*>(Object);
}

// Bytes per row of a bottom-up BGR frame Width pixels wide.
constexpr int32_t DSFrameRowLen(int32_t Width) { return (Width * 24 + 31) / 32 * 4; }

// File names cross the graph's interfaces as UTF-16; ours are UTF-8.
std::u16string DSWideName(const std::string& Utf8);
std::string DSNarrowName(const char16_t* Utf16);
