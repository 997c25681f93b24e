#pragma once
// The image library's image view: one image (a stack of layers, of which
// layer 0 gives the geometry) shown at any zoom with scroll bars, the mouse
// wheel, automatic fitting and a background in one of thirteen styles.
// Painting goes through a back buffer that is rendered only when something
// changed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/DShow.h"

class TPictorView;
class TPictorIO;
class TPictorProc;

enum TIEBackgroundStyle : uint8_t {
  iebsSolid, iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross,
  iebsChessboard, iebsDiagonals, iebsCropped, iebsCropShadow, iebsGradient, iebsSoftShadow
};
enum TIEWallPaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };
enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };

enum TIESelectionOption : uint8_t {
  iesoAnimated, iesoSizeable, iesoMoveable, iesoFilled, iesoCutBorders, iesoMarkOuter, iesoCanScroll,
  iesoSelectTranspLayers
};
using TIESelectionOptions = TSet<TIESelectionOption>;

enum TIEMouseInteractItems : uint8_t {
  miZoom, miScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectMagicWand, miSelectLasso,
  miMoveLayers, miResizeLayers
};
using TIEMouseInteract = TSet<TIEMouseInteractItems>;

using TViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
using TIEZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;
using TIEOnDrawBackground = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool& Handled)>;
using TIEOnDrawCanvas = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect)>;
using TIELayerNotify = std::function<void(TObject* Sender, int32_t layer, int32_t event)>;
using TIESpecialKeyEvent = std::function<void(TObject* Sender, uint16_t CharCode, TShiftState Shift, bool& Handled)>;
using TIEDrawLayerBoxEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int32_t layer)>;
using TIEDrawLayerGrip = std::function<void(TObject* Sender, TBitmap* ABitmap, int32_t layer, int32_t grip, TRect rect)>;
using TIEOnDrawPolygon =
    std::function<void(TObject* Sender, int32_t polygon, int32_t point, TCanvas* Canvas, int32_t x, int32_t y)>;
enum TIEUndoSource : uint8_t { ieusNone, ieusImage, ieusSelection, ieusObjects };
using TIESaveUndoEvent = std::function<void(TObject* Sender, TIEUndoSource source)>;
using TIEMouseInResizingGripEvent = std::function<void(TObject* Sender, int32_t Grip)>;


// ---------------------------------------------------------------------------
// Video graphs: one filter graph, owned by a TPictorIO as its capture object
// (whose notifications go to the view's window) or as its media-file object
// (paused, seeked frame by frame, each frame copied with GetSample). Built
// over the filter graph of the platform (DShow.h). Interfaces that cannot be
// had stay nil, and an operation that needs one does nothing or answers 0.

enum TIEDShowClockKind : uint8_t {
  dckDefault, dckNone, dckSystemClock, dckVideoInput, dckVideoRenderer, dckAudioInput, dckAudioRenderer
};
enum TIEDShowTimeFormat : uint8_t { dtfNone, dtfFrame, dtfSample, dtfField, dtfByte, dtfMediaTime };

// A capture format of the source's stream configuration.
class TIEVideoFormat : public TObject {
 public:
  std::string Format;  // the subtype's name, empty when it has none
  int32_t BitRate = 0;
  std::string VideoStandard;
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0, GranularityX = 0, GranularityY = 0;
};

// The name of a media subtype, empty for one outside the table.
std::string IEMediaSubtypeName(DSSubtype Subtype);
// The names of the analog standards whose bits Mask sets, in table order,
// joined by single blanks.
std::string IEVideoStandardNames(uint32_t Mask);
// The platform's time format of a library time format (None above 5).
DSTimeFormat IEDShowTimeFormatId(TIEDShowTimeFormat Format);
// Frees a media type handed out by the graph: its format block, then the
// structure; nil is ignored.
void IEDeleteMediaType(AM_MEDIA_TYPE* MediaType);

class TIEDirectShow;

// Posts the owner's new-frame message for each grabbed frame.
class TIESampleGrabberCB : public ISampleGrabberCB {
 public:
  explicit TIESampleGrabberCB(TIEDirectShow* Owner) : fOwner(Owner) {}
  HRESULT SampleCB(double SampleTime, void* Sample) override;
  HRESULT BufferCB(double SampleTime, BYTE* Buffer, LONG BufferLen) override;

 private:
  TIEDirectShow* fOwner;
};

class TIEDirectShow : public TObject {
 public:
  TIEDirectShow();
  ~TIEDirectShow() override;
  TIEDirectShow(const TIEDirectShow&) = delete;
  TIEDirectShow& operator=(const TIEDirectShow&) = delete;

  // True while Graph is an object that exists and has not been destroyed:
  // the posted messages carry a bare pointer, which the view tests first.
  static bool IsLive(TIEDirectShow* Graph);

  // Settings, written before Connect.
  IBaseFilter* AudioInputFilter = nullptr;
  IBaseFilter* VideoInputFilter = nullptr;
  std::string SourceFileName;
  IBaseFilter* VideoCodecFilter = nullptr;
  IBaseFilter* AudioCodecFilter = nullptr;
  std::string OutputFileName;
  bool EnableSampleGrabber = false;
  bool RenderAudio = false;
  TIEDShowClockKind ClockKind = dckDefault;
  int32_t ClockErrorTolerance = -1;
  std::u16string DVDPath;

  std::vector<std::unique_ptr<TIEVideoFormat>> VideoFormats;
  std::vector<std::string> CrossbarInputs;
  HWND NotifyWindow() const { return fNotifyWindow; }
  uint32_t NewFrameMessage() const { return fNewFrameMessage; }
  uint32_t EventMessage() const { return fEventMessage; }

  void SetNotifyWindow(HWND Window, uint32_t NewFrameMessage, uint32_t EventMessage);
  // The view's window, with the messages 8025 and 8026.
  virtual void SetNotifyWindow(HWND Window);
  void Connect();
  void Disconnect();
  virtual bool IsConnected() { return fGraph != nullptr; }
  void Run();
  void Pause();
  // 0 stopped, 1 paused, 2 running.
  virtual int32_t GetState();
  // Render the video with the windowless renderer (a setting).
  virtual bool RenderVideo() { return fRenderVideo; }
  void SetRenderVideo(bool Value) { fRenderVideo = Value; }
  void SetTimeFormat(TIEDShowTimeFormat Format);
  TIEDShowTimeFormat GetTimeFormat();
  int64_t GetDuration();
  int64_t GetCurrentPosition();
  // Seeks and waits, at most 5 s of the application clock, until the graph
  // says the seek is complete.
  void SetPosition(int64_t Position);
  void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName);
  // 100 ns units. Measured by playing when the format does not tell, for at
  // most 2 s of the application clock (then 0).
  int64_t GetAverageFrameTime();
  void GetSample(TIEBitmap* Bitmap);
  // The graph's frame stepping; nil while not connected or when the graph
  // has none.
  IVideoFrameStep* FrameStep() const { return fFrameStep; }
  virtual void SetVideoPosition(const TRect& Source, const TRect& Dest);
  virtual void GetNativeVideoSize(int32_t& Width, int32_t& Height);
  virtual void RepaintVideo(HWND Window, HDC DC);

 protected:
  // The interfaces of the graph; tests may put their own in.
  IGraphBuilder* fGraph = nullptr;
  ICaptureGraphBuilder2* fBuilder = nullptr;
  IMediaControl* fMediaControl = nullptr;
  IMediaSeeking* fMediaSeeking = nullptr;
  IMediaEventEx* fMediaEvent = nullptr;
  ISampleGrabber* fSampleGrabber = nullptr;
  IVMRWindowlessControl* fWindowlessControl = nullptr;
  IVideoFrameStep* fFrameStep = nullptr;

 private:
  void BuildGraph();
  void BuildDVDGraph();
  void CreateVideoRenderer();
  void ReleaseAll();
  void GrabFromSampleGrabber(TIEBitmap* Bitmap);
  void CopyFrameBuffer(const uint8_t* Buffer, int32_t Size, TIEBitmap* Bitmap);
  IBaseFilter* CreateFilter(DSClass Class, const char* Name);

  bool fRenderVideo = false;
  IBaseFilter* fColourConverter = nullptr;
  IBaseFilter* fSourceFilter = nullptr;
  IBaseFilter* fGrabberFilter = nullptr;
  IBaseFilter* fNullRenderer = nullptr;
  IBaseFilter* fVideoRenderer = nullptr;
  IVMRFilterConfig* fRendererConfig = nullptr;
  std::unique_ptr<TIESampleGrabberCB> fGrabberCallback;
  IUnknown* fSystemClock = nullptr;
  // Read by the playing thread's callback.
  std::atomic<HWND> fNotifyWindow{nullptr};
  std::atomic<uint32_t> fNewFrameMessage{0};
  std::atomic<uint32_t> fEventMessage{0};
  // Objects this graph made and deletes (the graph deletes its filters).
  IUnknown* fGraphObject = nullptr;
  IUnknown* fBuilderObject = nullptr;

  friend class TIESampleGrabberCB;
};

// The selection outline of a view: polygons in bitmap coordinates of the
// current layer, separated by (IESelectionSeparator, IESelectionSeparator).
class TIESelectionPolygon : public TObject {
 public:
  explicit TIESelectionPolygon(TPictorView* AOwner = nullptr) : Owner(AOwner) {}
  TPictorView* Owner;
  TColor AntsColor1 = clBlack;
  TColor AntsColor2 = clWhite;
  std::vector<TPoint> Points;
  bool Animated = true;
  int32_t Phase = 0;        // 0..9, advanced by the animation timer
  int32_t DashCounter = 0;  // position in the dash pattern while drawing
  TCanvas* Canvas = nullptr;
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // bounds of the points
  bool Shown = false;
  bool Sizeable = true;

  int32_t Count() const { return int32_t(Points.size()); }
  // Frees the points and repaints the owner unless its painting is locked.
  void Clear();
  // The last separator and everything after it (everything without one).
  void RemoveLastPolygon();
  // The last point, and any separators that then end the list.
  void RemoveLastPoint();
  // Nothing when the list already ends with a separator.
  void AddSeparator();
  // Grows the bounds and marks the owner's selection as existing.
  void AddPoint(int32_t X, int32_t Y);
  bool EndsWithPoint() const { return !Points.empty() && Points.back().X != IESelectionSeparator; }
};

// Soft-shadow settings that the vector and multi-image views hand to the
// processing's shadow routine.
class TIEVSoftShadow : public TObject {
 public:
  bool Enabled = false;
  double Radius = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
};

// One layer of a view.
class TIELayer : public TObject {
 public:
  TIELayer(TPictorView* Owner, bool UseBitmap, TIEBitmap* Bitmap);
  ~TIELayer() override;
  void SetDefaults();
  // Copies the settings and pixels of Source. UserData is shared, never
  // owned by the copy.
  void Assign(TIELayer* Source);
  int32_t GetWidth();
  int32_t GetHeight();
  // Conversions between client coordinates of the owner view and this
  // layer's bitmap coordinates.
  int32_t ScreenToBitmapX(int32_t X);
  int32_t ScreenToBitmapY(int32_t Y);
  int32_t BitmapToScreenX(int32_t X);
  int32_t BitmapToScreenY(int32_t Y);

  int32_t Width = 0, Height = 0;
  TPictorView* Owner = nullptr;
  TIEBitmap* Bitmap = nullptr;
  bool Visible = true;
  bool VisibleBox = true;
  int32_t Transparency = 255;
  int32_t PosX = 0, PosY = 0;
  TRect ClientRect;
  bool Cropped = false;
  bool Locked = false;
  bool Selectable = true;
  bool LensEnabled = false;
  double LensRate = 2;
  uint8_t LensShape = 0;
  uint8_t LensSource = 1;
  TIEBlendOperation Operation = iboCopy;
  void* UserData = nullptr;
  int32_t UserDataLen = 0;
  bool OwnsBitmap = true;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false;
  // What the last painting drew: client left, top, width, height; source
  // left, top, width, height.
  int32_t DrawingInfo[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  bool DimOutside = false;
};

// The resource name of view cursor Index (1778..1810), nil for others.
const char* IEViewCursorName(int32_t Index);

// Draws a background style, then the wall paper, over an area of Canvas.
// Bitmap, when given, is the 24-bit framework bitmap behind Canvas. The
// image rectangle is right and bottom exclusive.
void IEDrawBackground(TComponentState ComponentState, TCanvas* Canvas, TBitmap* Bitmap, TIEBackgroundStyle Style,
                      TColor Color, int32_t AreaLeft, int32_t AreaTop, int32_t AreaWidth, int32_t AreaHeight,
                      int32_t ImageLeft, int32_t ImageTop, int32_t ImageRight, int32_t ImageBottom, int32_t ChessSize,
                      TBrushStyle ChessBrushStyle, TColor GradientEndColor, TPicture* WallPaper,
                      TIEWallPaperStyle WallPaperStyle);
// A two-colour gradient over Rect; False when gradients are not available.
bool IEGradientFillRect(const TRect& Rect, HDC DC, TColor Color1, TColor Color2, bool Vertical);

// The five scroll-bar routines, for plain or flat scroll bars.
void IESetScrollRange(HWND Wnd, int32_t Bar, int32_t Min, int32_t Max, bool Redraw, bool Flat);
void IESetScrollPage(HWND Wnd, int32_t Bar, int32_t Page, bool Redraw, bool Flat);
void IESetScrollPos(HWND Wnd, int32_t Bar, int32_t Pos, bool Redraw, bool Flat);
void IEEnableScrollBar(HWND Wnd, int32_t Bar, UINT Arrows, bool Flat);
void IEShowScrollBar(HWND Wnd, int32_t Bar, bool Show, bool Flat);

class TPictorView : public TIEView {
 public:
  explicit TPictorView(TComponent* AOwner);
  ~TPictorView() override;

  // --- the image ---------------------------------------------------------
  TBitmap* GetTBitmap() override;
  TIEBitmap* GetIEBitmap() override { return fIEBitmap; }
  TIEBitmap* GetAlphaChannel() override { return fIEBitmap->AlphaChannel(); }
  bool HasAlphaChannel() override { return fIEBitmap->HasAlphaChannel(); }
  void RemoveAlphaChannel(bool Merge) override;
  // Fills the current image with Background and drops its alpha channel.
  void Clear();
  // A 1 x 1 image, cleared.
  void Blank();
  virtual bool IsEmpty();
  void SetBackground(TColor Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void DoImageChange() override;
  bool LegacyBitmap() const { return fLegacyBitmap; }

  // --- zoom ----------------------------------------------------------------
  double Zoom() const { return fZoomX; }
  double ZoomX() const { return fZoomX; }
  double ZoomY() const { return fZoomY; }
  void SetZoom(double Value);
  void SetZoomX(double Value);
  void SetZoomY(double Value);
  virtual void ApplyZoom(double Value);
  virtual void ApplyZoomX(double Value);
  virtual void ApplyZoomY(double Value);
  void ZoomAt(int32_t X, int32_t Y, bool Centre, double Value);
  double GetFitZoom();
  void Fit();
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  bool DelayZoomFilter = false;
  bool AutoFit = false;
  bool AutoStretch = false;
  bool AutoShrink = false;

  // --- origin and coordinates ----------------------------------------------
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetViewXY(int32_t X, int32_t Y);
  void SetViewX(int32_t X);
  void SetViewY(int32_t Y);
  void GetMaxViewXY(int32_t& MaxX, int32_t& MaxY);
  bool CanScroll();
  bool Center() const { return fCenter; }
  void SetCenter(bool Value);
  virtual void DoViewChange(int32_t Change);
  int32_t ScreenToBitmapX(int32_t X);
  int32_t ScreenToBitmapY(int32_t Y);
  int32_t BitmapToScreenX(int32_t X);
  int32_t BitmapToScreenY(int32_t Y);
  virtual void UpdateExtent();
  virtual void UpdateVisibleRect();
  virtual void BuildZoomTables();
  virtual int32_t GetViewWidth();
  virtual int32_t GetViewHeight();
  virtual bool HasParentWindow();
  int32_t ImageWidth() const { return fImageWidth; }
  int32_t ImageHeight() const { return fImageHeight; }
  int32_t ZoomedWidth() const { return fZoomedWidth; }
  int32_t ZoomedHeight() const { return fZoomedHeight; }
  int32_t ShownWidth() const { return fShownWidth; }
  int32_t ShownHeight() const { return fShownHeight; }
  int32_t CentreOffsetX() const { return fOffX; }
  int32_t CentreOffsetY() const { return fOffY; }
  // Left, top, width, height in bitmap pixels.
  TRect VisibleBitmapRect() const { return fVisibleBitmapRect; }
  int32_t VisibleZoomedWidth() const { return fVisibleZoomedWidth; }
  int32_t VisibleZoomedHeight() const { return fVisibleZoomedHeight; }
  double ZoomFactorX() const { return fZoomFactorX; }
  double ZoomFactorY() const { return fZoomFactorY; }

  // --- updating ----------------------------------------------------------------
  void Update() override;
  void LockUpdate();
  void UnlockUpdate();
  int32_t UpdateLock() const { return fUpdateLock; }
  void LockPaint() override;
  int32_t UnlockPaint() override;
  int32_t DecPaintLock() override;
  int32_t PaintLock() const { return fPaintLock; }

  // --- scroll bars and wheel --------------------------------------------------
  TScrollStyle ScrollBars() const { return fScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool FlatScrollBars() const { return fFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  void HideHorzScrollBar();
  void HideVertScrollBar();
  bool HorzScrollBarShown() const { return fHScrollBarShown; }
  bool VertScrollBarShown() const { return fVScrollBarShown; }
  double HScrollStep() const { return fHScrollStep; }
  double VScrollStep() const { return fVScrollStep; }
  TIEScrollBarParams* VScrollBarParams() { return fVScrollBarParams.get(); }
  TIEScrollBarParams* HScrollBarParams() { return fHScrollBarParams.get(); }
  TIEMouseWheelParams* MouseWheelParams() { return fMouseWheelParams.get(); }

  // --- painting ----------------------------------------------------------------
  TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TPicture* WallPaper() { return fWallPaper.get(); }
  void SetWallPaper(TPicture* Value);
  TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  bool DrawVersion() const { return fDrawVersion; }
  void SetDrawVersion(bool Value);
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle);
  void InvalidateClientRect(const TRect& Rect);
  TBitmap* GetBackBuffer();
  TIEBitmap* BackBuffer() { return fBackBuffer.get(); }
  void PaintBackgroundTo(TCanvas* Canvas);
  void Paint() override;
  // Renders the background and the layers into Dest (24-bit, the view's size).
  virtual void PaintLayersTo(TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool DrawBackground,
                             bool DrawGadgets);
  bool DoubleBuffer = true;

  // --- layers --------------------------------------------------------------------
  void SyncLayers();
  int32_t GetLayersCount() const { return int32_t(fLayers.size()); }
  // The index goes to the list unexamined (EListError outside it).
  TIELayer* GetLayer(int32_t Index);
  TIELayer* GetCurrentLayer() { return fLayers[size_t(fLayersCurrent)]; }
  int32_t LayersCurrent() const { return fLayersCurrent; }
  // Makes the first selectable layer from Value downward (or layer 0)
  // current; invalid values are ignored.
  virtual void SetLayersCurrent(int32_t Value);
  // A new current layer of the current image's size, cleared to Background.
  int32_t LayersAdd();
  // Leaves layer 0 alone, current, with default settings, cleared.
  void LayersClear();
  // The topmost layer hit at a client point, -1 for none.
  int32_t FindLayerAt(int32_t X, int32_t Y);
  // Flattens every layer at 100 % into Dest.
  void LayersDrawTo(TIEBitmap* Dest);
  virtual void DoLayerNotify(int32_t Layer, int32_t Event);
  // The eight grip squares of a layer's client rectangle.
  void GetGripRects(int32_t Layer, TRect (&Rects)[8]);
  // 1 + the grip of the current layer at a client point, 0 for none.
  int32_t GetGripAt(int32_t X, int32_t Y);
  // Resizes the current layer by the grip taken at the press.
  void DragLayerGrip(int32_t X, int32_t Y, bool KeepRatio);
  int32_t MovingLayer() const { return fMovingLayer; }

  // --- navigator -------------------------------------------------------------------
  // A second view that shows this view's image with a rectangle over the
  // visible part; nil unlinks.
  void SetNavigator(TPictorView* View);
  TPictorView* Navigator() const { return fNavigator; }
  void UpdateNavigator();

  // --- live video --------------------------------------------------------------------
  // The capture graph of the view's input/output component (nil without
  // the component).
  virtual TIEDirectShow* GetDirectShow();
  // Places a running video over the current layer's drawn rectangle.
  void PlaceLiveVideo();
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);

  // ===== selections: mouse, outline, state and attached components =============
  // (pictorview_Mouse.cpp, pictorview_Selection.cpp, pictorview_State.cpp)
  TIEMask* SelectionMask() { return fSelectionMask.get(); }
  TIESelectionPolygon* SelectionPolygon() { return fPolygon.get(); }
  int32_t SavedSelectionsCount() const { return int32_t(fSavedSelections.size()); }
  TIESelectionOptions SelectionOptions() const { return fSelectionOptions; }
  // Copies iesoAnimated and iesoSizeable into the outline record.
  void SetSelectionOptions(TIESelectionOptions Value);
  TIEMouseInteract GetMouseInteract() const { return fMouseInteract; }
  // Keeps the modes exclusive; a polygon in progress under miSelectPolygon is ended first.
  virtual void SetMouseInteract(TIEMouseInteract Value);
  TIESelectionBase SelectionBase = iesbClientArea;
  bool AlwaysConstrain = false;
  bool ShiftAddsSelection = true;
  double ScrollDragFactor = 1.0;
  bool ZoomSelectKeepAspect = true;
  int32_t SelectionMaskValue = 1;
  int32_t SelectionMaskBits() const { return fSelectionMask->BitsPerPixel(); }
  // Reallocates the (cleared) mask at the image size with 1 or 8 bits.
  void SetSelectionMaskBits(int32_t Value);
  double SelectionShapeRatio() const { return fSelectionShapeRatio; }
  // 0 (fixed size) removes iesoSizeable, any other value adds it.
  void SetSelectionShapeRatio(double Value);
  int32_t SelectionFixedWidth = 100, SelectionFixedHeight = 100;
  int32_t WandMode = 0;
  int32_t WandTolerance = 15;
  bool WandMaxFilter = false;
  int32_t SelectionGripSize = 5;
  TColor GripPenColor = clBlack, GripBrushColor = clWhite;
  TBrushStyle GripBrushStyle = bsSolid;
  bool MiddleGrips = true;
  int32_t AntsTimeShare = -20;
  TColor AntsColor1() const { return fPolygon->AntsColor1; }
  TColor AntsColor2() const { return fPolygon->AntsColor2; }
  void SetAntsColor1(TColor Value) { fPolygon->AntsColor1 = Value; }
  void SetAntsColor2(TColor Value) { fPolygon->AntsColor2 = Value; }
  int32_t AntsPhase() const { return fAntsPhase; }
  TTimer* AntsTimer() { return fTimer; }

  bool Selected() const { return fSelected; }
  int32_t SelectionLeft();
  int32_t SelectionTop();
  int32_t SelectionRight();
  int32_t SelectionBottom();
  const TPoint* GetSelectionPolygon() const { return fPolygon->Points.data(); }
  int32_t GetSelectionPolygonCount() const { return fPolygon->Count(); }
  bool SelectionInProgress() const { return fPolyInProgress || fLassoInProgress || fRectInProgress || fCircleInProgress; }
  int32_t MoveCode() const { return fMoveCode; }

  // Rectangle selection in SelectionBase coordinates: Op 0 replaces, 1 adds a
  // polygon, anything else adds to the mask only.
  virtual void Select(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Op);
  virtual void AddSelectionPoint(int32_t X, int32_t Y);
  // Moves the selection by bitmap pixels.
  void MoveSelection(int32_t DX, int32_t DY);
  virtual void EndSelection();
  void Deselect();
  void ZoomSelection(bool KeepAspect);
  static bool IsRectPolygon(const TPoint* Points, int32_t Count);
  void SaveSelectionToStream(TStream* Stream);
  // Raises EReadError and leaves the selection as it was when the stream is
  // short or does not hold a selection.
  bool LoadSelectionFromStream(TStream* Stream, int32_t Mode);
  void SaveSelection();
  bool RestoreSelection(bool Remove, int32_t Mode);

  // The selection operations the mouse uses (client coordinates).
  void BuildRectSelection(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Op, bool Square, bool KeepInside);
  void DragRectSelection(int32_t X, int32_t Y, TShiftState Shift);
  void DragCircleSelection(int32_t X, int32_t Y, TShiftState Shift);
  int32_t DragSelectionGrip(int32_t Grip, int32_t X, int32_t Y, bool KeepRatio);
  int32_t DragSelection(int32_t Code, int32_t DX, int32_t DY, bool CutBorders);
  void MagicWandSelect(int32_t X, int32_t Y, bool Add);
  int32_t GetSelectionGripAt(int32_t X, int32_t Y, TShiftState Shift = {});
  int32_t GetSelectionMoveCode(int32_t X, int32_t Y, TShiftState Shift);
  void PaintSelection(TObject* Sender, bool Force);
  virtual void OffsetMouseOrigin(int32_t DX, int32_t DY);
  bool AutoScrollToCursor();

  // Cursors: the remembered one and a temporary one shown over it.
  void SetCursor(TCursor Value);
  void SetTempCursor(TCursor Value);
  void RestoreCursor() { SetTempCursor(fRememberedCursor); }
  TCursor RememberedCursor() const { return fRememberedCursor; }

  // The view's own input/output and processing components, made on first use.
  TPictorIO* GetIO();
  TPictorProc* GetProc();
  void SetOnProgress(TIEProgressEvent Value);
  void SetOnFinishWork(TNotifyEvent Value);
  void SetOnSaveUndo(TIESaveUndoEvent Value);

  // Off: the image leaves the framework bitmap (GetTBitmap gives nil); on:
  // it lives in one again. The listeners hear of both.
  virtual void SetLegacyBitmap(bool Value);
  // Shows a caller's image, which stays the caller's; nil gives the current
  // layer an empty image of its own (without notifying or updating).
  void SetExternalBitmap(TIEBitmap* Bitmap);
  // Copies the image (with background and resolution) of a TPictorView or a
  // framework TBitmap; nil clears; other sources are ignored.
  void Assign(TPersistent* Source) override;

  // --- other parts -----------------------------------------------------------------
  TIETransitionEffects* Transition() { return fTransition.get(); }
  // The transition object's events, published by the view.
  TNotifyEvent GetOnTransitionStop() const { return fTransition->OnTransitionStop; }
  void SetOnTransitionStop(TNotifyEvent Value) { fTransition->OnTransitionStop = std::move(Value); }
  TIETransitionStepEvent GetOnTransitionStep() const { return fTransition->OnTransitionStep; }
  void SetOnTransitionStep(TIETransitionStepEvent Value) { fTransition->OnTransitionStep = std::move(Value); }
  std::string PictorVersion() const { return "2.2.8"; }

  // --- events ----------------------------------------------------------------------
  TViewChangeEvent OnViewChange;
  TNotifyEvent OnImageChange;
  TNotifyEvent OnSelectionChange, OnSelectionChanging, OnBeforeSelectionChange, OnMouseInSel;
  TNotifyEvent OnPaint;
  TIEMouseInResizingGripEvent OnMouseInResizingGrip;
  TIEZoomEvent OnZoomIn, OnZoomOut;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TNotifyEvent OnDrawBackBuffer;
  TIELayerNotify OnLayerNotify;
  TIESpecialKeyEvent OnSpecialKey;
  TIEOnDrawBackground OnDrawBackground;
  TIEOnDrawCanvas OnDrawCanvas;
  TIEDrawLayerBoxEvent OnDrawLayerBox;
  TIEDrawLayerGrip OnDrawLayerGrip;
  TIEOnDrawPolygon OnDrawPolygon;
  TIESaveUndoEvent OnSaveUndo;
  TNotifyEvent OnDShowNewFrame, OnDShowEvent;

  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Realises the DrawDib palette on the main form's canvas and repaints the
  // view when that changed anything (or when there is no main form).
  bool PaletteChanged(bool Foreground) override;
  intptr_t DrawDibHandle() const { return fDrawDib; }

 protected:
  void DoScroll(bool Horizontal, WPARAM Code, int32_t Position);
  void DoMouseWheelAction(int32_t Delta, int32_t X, int32_t Y, bool Ctrl);
  void SetupScrollBars(int32_t MaxX, int32_t MaxY);
  void RefreshBackBuffer(const TRect& R);
  void PaintBackground(TIEBitmap* Dest, const TRect* Clip);
  void DrawVersionText();
  int32_t AlignToPixelX(int32_t I);
  int32_t AlignToPixelY(int32_t I);
  double GetAutoZoom(int32_t W, int32_t H, int32_t AvailW, int32_t AvailH, bool Stretch, bool Shrink);
  void BackgroundMargins(int32_t& MX, int32_t& MY);
  void TimerTick(TObject* Sender);
  void ChangeZoom(bool WasNot100, const std::function<void()>& Apply);
  void OriginChanged(bool Zoomed, bool MoveH, bool MoveV);
  void ArmTimer();
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Layer painting steps.
  void PaintPlacedLayer(size_t Index, TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool RowRepeat,
                        TResampleFilter Filter);
  void PaintLens(TIELayer* L, TIEBitmap* Dest, TResampleFilter Filter);
  void PaintLayerGadgets(size_t Index, TIEBitmap* Dest);
  void NavigatorSelectionChanging(TObject* Sender);
  bool VideoRunning(TIEDirectShow*& Graph);

 private:
  std::unique_ptr<TBitmap> fLegacy;
  TIEBitmap* fIEBitmap = nullptr;
  std::vector<TIELayer*> fLayers;
  int32_t fLayersCurrent = 0;
  std::unique_ptr<TIETransitionEffects> fTransition;
  std::unique_ptr<TIEBitmap> fBackBuffer;
  uint8_t** fBackRows = nullptr;
  bool fBackStale = true;
  bool fFullRepaint = true;
  TTimer* fTimer = nullptr;
  intptr_t fDrawDib = 0;
  std::unique_ptr<TIESelectionPolygon> fPolygon;
  std::unique_ptr<TIEMask> fSelectionMask;
  std::vector<std::unique_ptr<TMemoryStream>> fSavedSelections;
  std::unique_ptr<TIEScrollBarParams> fVScrollBarParams, fHScrollBarParams;
  std::unique_ptr<TIEMouseWheelParams> fMouseWheelParams;
  std::unique_ptr<TPicture> fWallPaper;

  // ===== selections ==================================================================
  friend class TIESelectionPolygon;
  bool BoundsFromPolygon();
  void SelectionEvent(const std::function<void()>& Fire);
  void FireSelectionChanging();
  void FireBeforeSelectionChange();
  void ClampToLayer(int32_t& X, int32_t& Y);
  TPoint ClientToLayer(int32_t X, int32_t Y);
  void AddOutlinePoint(int32_t X, int32_t Y);
  void EndPolygonAndFill(bool KeepMask);
  void DrawRubberLine();
  void DrawDashedOutline(TIESelectionPolygon* Rec, bool OwnRecord);
  void ShowSelectionCursor(int32_t X, int32_t Y);
  void LoadViewCursors();
  void FinishSelectionTimer();
  void RepaintUnlessLocked();
  void RedrawSelection();
  void LayerDragPress(int32_t X, int32_t Y);
  bool fMoved = false;
  TIESelectionOptions fSelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll};
  TIEMouseInteract fMouseInteract;
  double fSelectionShapeRatio = -1;
  bool fSelected = false;
  bool fPolyInProgress = false, fLassoInProgress = false, fRectInProgress = false, fCircleInProgress = false;
  int32_t fRectGrip = 0;
  int32_t fMoveCode = -1;
  bool fLastMoveWasRect = false;
  bool fAutoScrolling = false;
  int32_t fAntsPhase = 0;
  TIESelectionBase fAppSelectionBase = iesbClientArea;
  TPoint fAnchor, fCurrent, fLastClamped, fLastRaw;
  int32_t fPressViewX = 0, fPressViewY = 0, fPressPointCount = 0;
  int32_t fPressX1 = 0, fPressY1 = 0, fPressX2 = 0, fPressY2 = 0;
  TResampleFilter fPressZoomFilter = rfNone;
  bool fRubberShown = false;
  // Layer moves and resizes under miMoveLayers and miResizeLayers.
  int32_t fMovingLayer = -1, fLayerGrip = 0;
  TRect fLayerPressRect;
  TCursor fRememberedCursor = 1785;
  TPictorView* fNavigator = nullptr;
  bool fNavigatorGuard = false;
  HWND fLastPaintedWindow = nullptr;
  bool fCreatedWithOwner = false;
  TPictorIO* fIO = nullptr;
  TBitmap* fLegacyRef = nullptr;  // the legacy bitmap (fLegacy or a caller's)
  TPictorProc* fProc = nullptr;

  double fZoomX = 100, fZoomY = 100, fZoomFactorX = 1, fZoomFactorY = 1, fInvZoomX = 1, fInvZoomY = 1;
  int32_t fViewX = 0, fViewY = 0;
  int32_t fImageWidth = 0, fImageHeight = 0;
  int32_t fZoomedWidth = 0, fZoomedHeight = 0, fShownWidth = 0, fShownHeight = 0, fOffX = 0, fOffY = 0;
  TRect fVisibleBitmapRect;  // Left, Top, Right = width, Bottom = height
  int32_t fVisibleZoomedWidth = 0, fVisibleZoomedHeight = 0;
  // Coordinate tables and their positions.
  std::vector<int32_t> fScr2BmpX, fScr2BmpY, fBmp2ScrX, fBmp2ScrY;
  int32_t fScreenLengthX = 0, fScreenLengthY = 0, fBitmapLengthX = 0, fBitmapLengthY = 0;
  int32_t fScr2BmpPosX = 0, fScr2BmpPosY = 0, fBmp2ScrPosX = 0, fBmp2ScrPosY = 0;
  double fKeyZoomX = -1, fKeyZoomY = -1;
  int32_t fKeyVZW = -1, fKeyVZH = -1, fKeyIW = -1, fKeyIH = -1;
  int32_t fUpdateLock = 0, fPaintLock = 0;
  bool fInUpdate = false, fInUpdateRerun = false;
  int32_t fFilterDelay = 0, fAnimPause = 0;
  int32_t fLastImageW = -1, fLastImageH = -1;
  TResampleFilter fZoomFilter = rfNone;
  bool fCenter = true;
  bool fLegacyBitmap = true;
  bool fEnableAlphaChannel = false;
  TScrollStyle fScrollBars = ssBoth;
  bool fFlatScrollBars = false;
  bool fHScrollBarShown = false, fVScrollBarShown = false;
  double fHScrollStep = 1, fVScrollStep = 1;
  TIEBackgroundStyle fBackgroundStyle = iebsSolid;
  TIEWallPaperStyle fWallPaperStyle = iewoNormal;
  bool fDrawVersion = false;
  int32_t fChessSize = 16;
  TBrushStyle fChessBrushStyle = bsSolid;
  TColor fGradientEndColor = clBlue;
};
