#pragma once
// The image library's image view: one image (a stack of layers, of which
// layer 0 gives the geometry) shown at any zoom with scroll bars, the mouse
// wheel, automatic fitting and a background in one of thirteen styles.
// Painting goes through a back buffer that is rendered only when something
// changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

class TPictorView;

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
using TIETransitionStepEvent = std::function<void(TObject* Sender, int32_t step)>;
using TIEDrawLayerBoxEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int32_t layer)>;
using TIEDrawLayerGrip = std::function<void(TObject* Sender, TBitmap* ABitmap, int32_t layer, int32_t grip, TRect rect)>;
using TIEOnDrawPolygon =
    std::function<void(TObject* Sender, int32_t polygon, int32_t point, TCanvas* Canvas, int32_t x, int32_t y)>;
enum TIEUndoSource : uint8_t { ieusNone, ieusImage, ieusSelection, ieusObjects };
using TIESaveUndoEvent = std::function<void(TObject* Sender, TIEUndoSource source)>;
using TIEMouseInResizingGripEvent = std::function<void(TObject* Sender, int32_t Grip)>;


// A DirectShow filter graph as the view sees it. The graphs themselves come
// with the input/output component; no graph exists until then.
class TIEDirectShow : public TObject {
 public:
  virtual bool IsConnected() = 0;
  // 0 while stopped.
  virtual int32_t GetState() = 0;
};

// The transition effects of a view. Nothing starts a transition yet, so
// Running stays False.
class TIETransitionEffects : public TObject {
 public:
  explicit TIETransitionEffects(TPictorView* Owner) : fOwner(Owner) {}
  bool Running() const { return fRunning; }
  // Ends a running transition (nothing when none runs).
  void Stop();
  TNotifyEvent OnTransitionStop;
  TIETransitionStepEvent OnTransitionStep;

 private:
  TPictorView* fOwner;
  bool fRunning = false;
};

// The selection outline as the view keeps it; a polygon of no points until
// the selection tools exist.
class TIESelectionPolygon : public TObject {
 public:
  TColor AntsColor1 = clBlack;
  TColor AntsColor2 = clWhite;
  std::vector<TPoint> Points;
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
  int32_t GetWidth();
  int32_t GetHeight();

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
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);

  // --- selection state -----------------------------------------------------------
  TIEMask* SelectionMask() { return fSelectionMask.get(); }
  TIESelectionPolygon* SelectionPolygon() { return fPolygon.get(); }
  int32_t SavedSelectionsCount() const { return int32_t(fSavedSelections.size()); }
  TIESelectionOptions SelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll};
  TIEMouseInteract MouseInteract;
  TIESelectionBase SelectionBase = iesbClientArea;

  // --- other parts -----------------------------------------------------------------
  TIETransitionEffects* Transition() { return fTransition.get(); }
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
