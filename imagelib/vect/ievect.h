#pragma once
// The vector view: a TPictorView that keeps lines, boxes, ellipses, arcs,
// pictures, texts, rulers, polylines, angles, memos and labelled lines over
// its image, with the pictures they share, and saves them as "IEV" blocks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/vect/ietextc.h"
#include "platform/winapi/WinText.h"

class TIEBitmap;

enum TIEUnits : uint8_t {
  ieuPIXELS, ieuINCHES, ieuKM, ieuMETERS, ieuCENTIMETERS, ieuMILLIMETERS, ieuMICRONS, ieuNANOMETERS
};

enum TIEVUndoMode : uint8_t { ieumSeparated, ieumShared };

using TIEVObjectKind = uint8_t;
enum : TIEVObjectKind {
  iekNONE = 0, iekLINE = 1, iekBOX = 2, iekELLIPSE = 3, iekARC = 4, iekBITMAP = 5, iekTEXT = 6, iekRULER = 7,
  iekPOLYLINE = 8, iekANGLE = 9, iekMEMO = 10, iekLINELABEL = 11
};

// Object flags.
enum : uint8_t { ievfSelectable = 1, ievfMoveable = 2, ievfSizeable = 4, ievfVisible = 8 };

// Sentinels: the start of a running minimum, and of a running maximum (also
// the X of a point not yet placed).
constexpr int32_t IEV_MINSTART = 1000000;
constexpr int32_t IEV_MAXSTART = -1000000;

// Object handles besides 0..count-1.
constexpr int32_t IEV_DEFAULT = -1;  // the default object
constexpr int32_t IEV_LAST = -2;     // the object added last
constexpr int32_t IEV_ALL = -3;      // all objects; no object in hit tests
constexpr int32_t IEV_NONE = -4;     // no object

// One vector object. A copy duplicates everything it owns except the user
// data, which stays with the original. Texts and names hold 8-bit characters
// (Windows-1252), one per memo format index.
struct TIEVObjectRec {
  TIEVObjectRec();
  ~TIEVObjectRec();
  TIEVObjectRec(const TIEVObjectRec& Source);
  TIEVObjectRec& operator=(const TIEVObjectRec& Source);
  TIEVObjectRec(TIEVObjectRec&& Source) noexcept;
  TIEVObjectRec& operator=(TIEVObjectRec&& Source) noexcept;

  int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63;
  TIEVObjectKind Kind = iekNONE;
  int32_t Transparency = 255;
  // A block of UserDataLen bytes. Freed (with free()) together with the
  // object only when UserDataLen > 0; otherwise it stays the caller's.
  void* UserData = nullptr;
  int32_t UserDataLen = 0;
  bool KeepAspect = false;
  uint8_t BeginShape = 0, EndShape = 0;  // 0 none, 1 triangle, 2 arrow
  int32_t ShapeWidth = 10, ShapeLength = 20;
  TColor LabelBrushColor = 0xFFFFFF;
  TBrushStyle LabelBrushStyle = bsSolid;
  uint8_t LabelPosition = 1;
  TColor PenColor = 0;
  TPenStyle PenStyle = psSolid;
  int32_t PenWidth = 1;
  TColor BrushColor = 0xFFFFFF;
  TBrushStyle BrushStyle = bsClear;
  bool BoxHighlight = false;
  double ArcStart = 0, ArcEnd = 0;  // ArcEnd is 2 pi after construction
  int32_t BitmapIndex = -1;
  bool BitmapBorder = false;
  std::optional<std::string> Text;
  std::optional<LOGFONT> Font;
  uint8_t TextAlign = 0;  // 0 left, 1 right, 2 centre, 3 justified
  bool TextAutoSize = false;
  bool UniformFormat = true;
  std::vector<double> CurvePoints;  // x, y pairs as fractions of the rectangle
  int32_t CharAngle = -10;
  bool TextEditable = true;
  std::optional<std::vector<int32_t>> MemoCharFormat;
  std::optional<TIETextFormatList> MemoFormats;
  int32_t MemoLineSpacing = 0;
  TColor MemoBorderColor = 0xFFFFFF;
  TPenStyle MemoBorderStyle = psSolid;
  int32_t MemoFixedHeight = 0;
  bool MemoHasBitmap = false;
  double MemoMarginLeft = 0, MemoMarginTop = 0, MemoMarginRight = 0, MemoMarginBottom = 0;
  TBrushStyle MemoCharBrushStyle = bsSolid;
  std::string Name;
  int32_t Tag = 0;
  uint8_t Flags = 15;
  TIEUnits RulerUnit = ieuPIXELS;
  uint8_t RulerType = 2;
  std::vector<TPoint> PolyPoints;
  int32_t PolyBaseX1 = 0, PolyBaseY1 = 0, PolyBaseX2 = 0, PolyBaseY2 = 0;
  bool PolyClosed = false;
  std::vector<TPoint> PolyScreen;  // the points as last drawn
  TPoint AnglePoints[3] = {{0, 0}, {50, 0}, {50, 50}};
  int32_t DragX1 = 0, DragY1 = 0, DragX2 = 0, DragY2 = 0;
  TRect DrawnRect{};
  int32_t DrawnMargin = 0;
  std::unique_ptr<TIEVSoftShadow> SoftShadow;

  int32_t CurveCount() const { return int32_t(CurvePoints.size() / 2); }
  int32_t PolyCount() const { return int32_t(PolyPoints.size()); }

 private:
  void FreeUserData();
};

// One slot of the shared picture list; a slot without picture is free.
struct TIEVSharedBitmap {
  std::unique_ptr<TIEBitmap> Bitmap;
  int32_t RefCount = 0;
};

using TIEUserSelectObject = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEVMeasureHintEvent = std::function<void(TObject* Sender, std::string& Text, double Value)>;
using TIEVDragLenEndEvent = std::function<void(TObject* Sender, double Value)>;
using TIEVNewObject = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEVObjectMoveResizeEvent =
    std::function<void(TObject* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
using TIEVObjectClickEvent = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEDrawObjectEvent = std::function<void(TObject* Sender, int32_t hobj, TBitmap* destination,
                                              const TRect& destRect, bool drawingAlpha, bool& handled)>;

// ---- mouse interaction ----
// What the vector view's mouse does (besides the base view's own modes).
enum TIEVMouseInteractItems : uint8_t {
  vmiMeasureArea, vmiMeasurePerimeter, vmiLine, vmiBox, vmiEllipse, vmiBitmap, vmiText, vmiSelectObjects,
  vmiDragLength, vmiRuler, vmiPolyline, vmiAngle, vmiMemo, vmiLineLabel, vmiEditPolyline, vmiCreateByDragOnly
};
using TIEVMouseInteract = TSet<TIEVMouseInteractItems>;

class TPictorVect : public TPictorView {
 public:
  explicit TPictorVect(TComponent* AOwner);
  ~TPictorVect() override;

  void Assign(TPersistent* Source) override;
  void Update() override;
  void SetDpiX(int32_t Value) override;
  void SetDpiY(int32_t Value) override;
  // Inherited back-buffer painting, then the objects onto the back buffer.
  void PaintLayersTo(TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool DrawBackground,
                     bool DrawGadgets) override;

  // ---- objects ----
  int32_t ObjectsCount() const { return int32_t(fObjects.size()); }
  // The drawing order (handles, first drawn first).
  const std::vector<int32_t>& DrawingOrder() const { return fOrder; }
  // Room reserved in the object array and the drawing order.
  size_t ObjectsCapacity() const { return fObjects.capacity(); }
  size_t OrderCapacity() const { return fOrder.capacity(); }
  // The record of hobj: 0..count-1, IEV_DEFAULT or IEV_LAST; nil for IEV_ALL
  // and IEV_NONE; EListError for any other handle.
  TIEVObjectRec* GetObj(int32_t hobj);
  int32_t AddNewObject();
  int32_t AddObjectCopy(const TIEVObjectRec& Source);
  void RemoveAllObjects();
  void CopyObjectsTo(TPictorVect* Dest);
  int32_t CopyObjectTo(int32_t hobj, TPictorVect* Dest);

  void SetObjKind(int32_t hobj, TIEVObjectKind Kind);
  void SetObjRect(int32_t hobj, const TRect& Rect);
  void SetObjPenColor(int32_t hobj, TColor Value);
  void SetObjPenStyle(int32_t hobj, TPenStyle Value);
  void SetObjPenWidth(int32_t hobj, int32_t Value);
  void SetObjBrushColor(int32_t hobj, TColor Value);
  void SetObjBrushStyle(int32_t hobj, TBrushStyle Value);
  void SetObjTransparency(int32_t hobj, int32_t Value);
  void SetObjBoxHighlight(int32_t hobj, bool Value);
  void SetObjBeginShape(int32_t hobj, uint8_t Value);
  void SetObjEndShape(int32_t hobj, uint8_t Value);
  void SetObjTextAlign(int32_t hobj, uint8_t Value);
  void SetObjMemoBorderStyle(int32_t hobj, TPenStyle Value);
  void SetObjMemoUniformFormat(int32_t hobj, bool Value);
  void SetObjUserData(int32_t hobj, void* Data);
  void SetObjUserDataLen(int32_t hobj, int32_t Len);
  // Stores Text without its carriage returns; a memo loses its formats.
  void SetObjText(int32_t hobj, const std::string& Text);
  void SetObjFont(int32_t hobj, TFont* Font);
  void SetObjFontHeight(int32_t hobj, int32_t Height);
  void SetObjFontName(int32_t hobj, const std::string& Name);
  void SetObjFontStyles(int32_t hobj, TFontStyles Styles);
  TFontStyles GetObjFontStyles(int32_t hobj);
  void SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points);
  void AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y);
  void SetObjBitmap(int32_t hobj, TIEBitmap* Bitmap);
  // The system icon IconName (an IDI_* id) drawn at Width x Height.
  void SetObjBitmapFromIcon(int32_t hobj, uintptr_t IconName, int32_t Width, int32_t Height);

  // ---- selection ----
  void AddSelObject(int32_t hobj);
  void AddToSelection(int32_t hobj);
  bool IsSelObject(int32_t hobj);
  void UnSelObject(int32_t hobj);
  void ClearSelection();
  void UnSelAllObjects();
  const std::vector<int32_t>& Selection() const { return fSelection; }

  // ---- shared pictures ----
  int32_t SharedBitmapsCount() const { return int32_t(fBitmaps.size()); }
  int32_t SharedBitmapRefCount(int32_t Index) const;
  TIEBitmap* GetSharedBitmap(int32_t Index);
  int32_t FindSharedBitmap(TIEBitmap* Bitmap);
  int32_t FreeSharedBitmapSlot();
  void ReleaseSharedBitmap(int32_t Index);
  void SetObjBitmapIndex(int32_t hobj, int32_t Index);
  void AssignObjBitmap(int32_t hobj, TIEBitmap* Bitmap);
  void PackSharedBitmaps();

  // ---- "IEV" stream ----
  void SaveObjectsToStream(TStream* Stream);
  // False without any change for a wrong signature or version; damage raises
  // EReadError (or the inflater's error) and leaves the view as it was.
  bool LoadObjectsFromStream(TStream* Stream);
  void WriteObject(TStream* Stream, int32_t hobj);
  int32_t ReadObject(TStream* Stream, char Version, bool KeepBitmapIndex);

  // ---- undo ----
  void SaveObjUndo();
  void PushObjUndo();
  // Appends a saved state to the own list, the oldest entries making room.
  void AppendObjUndo(std::unique_ptr<TMemoryStream> Entry);
  void DropLastObjUndo();
  void ClearObjUndo();
  int32_t ObjUndoCount() const { return int32_t(fUndo.size()); }
  TMemoryStream* ObjUndoEntry(int32_t Index) { return fUndo.at(size_t(Index)).get(); }

  // ---- drawing ----
  void PaintObjects(TBitmap* BackBuffer);
  // Burns the objects into the view's image; the objects stay.
  void MergeObjectsIntoImage(bool Antialias);
  // Draws the objects (hobj -1: all) into Bitmap in bitmap coordinates.
  void DrawObjectsToBitmap(TIEBitmap* Bitmap, bool Antialias, int32_t hobj = -1);
  void DrawObjects(TIEBitmap* Dest, bool InBitmapCoords, int32_t hobj, bool Antialias, TBitmap* DestBitmap);
  // Draws one object; true when it was visible and inside the drawn area
  // (or Clip is off).
  bool DrawObj(TIEVObjectRec& Obj, int32_t hobj, bool DrawingAlpha, int32_t Scale, TIEBitmap* Work, bool ViewCoords,
               bool Clip, TBitmap* DestBitmap);
  bool AlphaObjectDrawing() const { return fAlphaObjectDrawing; }
  virtual void SetAlphaObjectDrawing(bool Value);
  // Destination of a bitmap coordinate in the drawing under way.
  int32_t ObjToDestX(int32_t X);
  int32_t ObjToDestY(int32_t Y);
  int32_t ScaledPenWidth(int32_t PenWidth) const;
  void PolylineScale(const TIEVObjectRec& Obj, double& SX, double& SY) const;
  // Suspends all object drawing.
  bool SuspendObjectsDrawing = false;
  // Keeps the objects out of the back buffer.
  bool ObjectsOutOfBackBuffer = false;
  // Set while objects are dragged: pictures are stretched without filter.
  bool DraggingObjects = false;
  // The object being edited in place (its text is not drawn), or -1.
  int32_t EditingObject = -1;

  // ---- measuring ----
  void DrawRuler(TCanvas* Canvas, TIEVObjectRec& Obj, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                 const LOGFONT& Font, double BY, double BX, uint8_t RulerType, int32_t PenWidth, TColor Color,
                 TIEUnits Unit);
  void DrawAngle(TCanvas* Canvas, TIEVObjectRec& Obj, const TPoint* Points, const LOGFONT& Font, double BY,
                 double BX, int32_t Scale, bool ViewCoords, int32_t PenWidth, TColor Color);
  // Area (square units) and perimeter (units) of the base view's selection.
  double MeasureSelectionArea();
  double MeasureSelectionLength();
  // The number as measures show it.
  std::string MeasureText(double Value) const;
  double MeasureScale() const { return fMeasureScale; }
  void SetMeasureScale(double Value);
  TIEUnits MUnit() const { return fMUnit; }
  void SetMUnit(TIEUnits Value);
  void ComputeUnitsPerPixel(double& UX, double& UY, TIEUnits Unit);
  double UnitsPerPixelX() const { return fUX; }
  double UnitsPerPixelY() const { return fUY; }

  // ---- settings ----
  bool ZoomObjectsWidth() const { return fZoomObjectsWidth; }
  void SetZoomObjectsWidth(bool Value);
  TResampleFilter BitmapResampleFilter() const { return fBitmapResampleFilter; }
  void SetBitmapResampleFilter(TResampleFilter Value);
  bool ObjAntialias() const { return fObjAntialias; }
  void SetObjAntialias(bool Value);
  int32_t FloatDigits = 2;
  int32_t FloatPrecision = 15;
  bool ShareBitmaps = true;
  int32_t ObjUndoLimit = 1;
  bool ObjAutoUndo = false;
  TIEVUndoMode ObjUndoMode = ieumSeparated;
  bool SelectOnMouseDown = true;
  int32_t MaxSelectionDistance = -1;
  bool SelectInsideHollowBox = false;
  bool ObjMoveByCenterGrip = false;
  bool CenterNewObjects = false;
  bool AllowOutsideMove = true;
  bool SelectByRect = true;
  bool EditNewText = true;
  bool PolylineIgnoreDblClick = false;
  bool AllowOutsideDraw = false;
  bool MeasureToCursor = true;
  int32_t GripSize = 4;

  // ---- events ----
  TNotifyEvent OnSelectObject;
  TIEUserSelectObject OnUserSelectObject;
  TIEUserSelectObject OnUserDeselectObject;
  TIEVMeasureHintEvent OnMeasureHint;
  TIEVDragLenEndEvent OnDragLenEnd;
  TNotifyEvent OnVectorialChanged;
  TNotifyEvent OnBeforeVectorialChanged;
  TIEVNewObject OnNewObject;
  TIEVObjectMoveResizeEvent OnObjectMoveResize;
  TIEVObjectClickEvent OnObjectClick;
  TIEVObjectClickEvent OnObjectDblClick;
  TIEVObjectClickEvent OnObjectOver;
  TNotifyEvent OnActivateTextEdit;
  TNotifyEvent OnDeactivateTextEdit;
  TNotifyEvent OnTextEditCursorMoved;
  TIEDrawObjectEvent OnBeforeDrawObject;
  TIEDrawObjectEvent OnAfterDrawObject;

  virtual void DoVectorialChanged();

  // ===== mouse interaction (ievect_Mouse.cpp, ievect_Grips.cpp, ievect_Hint.cpp) =====
  TIEVMouseInteract VectMouseInteract() const { return fVMouseInteract; }
  // A set with a creating or selecting item clears the base view's modes.
  void SetVectMouseInteract(TIEVMouseInteract Value);
  // Inherited; a non-empty value keeps only the measuring items and
  // vmiCreateByDragOnly of VectMouseInteract; then the interaction ends.
  void SetMouseInteract(TIEMouseInteract Value) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OffsetMouseOrigin(int32_t DX, int32_t DY) override;
  // Inherited, then the rubber shape and the measure hint again.
  void Paint() override;
  // Drops a construction in progress (the object added at its start stays),
  // the grip and the in-place edit.
  void CancelInteraction();
  // The topmost nearest object at a bitmap point (-3 for none).
  int32_t FindObjectAt(int32_t X, int32_t Y, bool SelectableOnly, double& Distance);
  int32_t FindObjectAtScreen(int32_t X, int32_t Y, double& Distance);
  double DistanceToObj(int32_t hobj, int32_t X, int32_t Y);
  // The position in the selection of the first selected object with a grip
  // at a client point (-4 for none); Grip 1..9 (3 moves).
  int32_t GripAt(int32_t X, int32_t Y, int32_t& Grip);
  void SelectAtPoint(TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown);
  void SelectObjectsInRect(int32_t hobj, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void SelectionBounds(TRect& Rect);
  void MoveObj(int32_t hobj, int32_t DX, int32_t DY);
  void ResizeObj(int32_t hobj, int32_t DX1, int32_t DY1, int32_t DX2, int32_t DY2, bool KeepAspect, int32_t Grip);
  // Point or segment of the one selected polyline at a client point, or -1.
  int32_t PolylinePointAt(int32_t X, int32_t Y);
  int32_t PolylineSegmentAt(int32_t X, int32_t Y);
  void RecalcPolylineBounds(int32_t hobj);
  void DrawGrip(TCanvas* Canvas, int32_t X, int32_t Y, bool Diamond);
  void DrawObjGrips(TCanvas* Canvas, int32_t hobj);
  void DrawSelectionGrips(TCanvas* Canvas);
  void DrawPolylinePoints(TCanvas* Canvas);
  // Rubber shapes between the mouse-down and the current point: drawing one
  // twice leaves the screen as it was.
  void XorLine();
  void XorRect();
  void XorEllipse();
  // The measure hint at a client point (-1000000: where it was last).
  void ShowMeasureHint(int32_t X, int32_t Y);
  void HideMeasureHint();
  bool MeasureHintShown() const { return fHintOn; }
  double LastMeasure() const { return fLastMeasure; }
  // True once an action changed the objects since the last left press.
  bool MouseChanged() const { return fChanged; }
  int32_t ObjectUnderConstruction() const { return fNewObj; }
  virtual void DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY);
  virtual void DoObjectClick(int32_t hobj);
  virtual void DoObjectDblClick(int32_t hobj);
  virtual void DoObjectOver(int32_t hobj);
  virtual void DoVectorialChangedOnce();
  virtual void DoNewObject(int32_t hobj);
  virtual void DoUserSelectObject(int32_t hobj);
  virtual void DoUserDeselectObject(int32_t hobj);
  TPen* GripPen() { return fGripPen.get(); }
  TBrush* GripBrush() { return fGripBrush.get(); }
  TFont* MeasureHintFont() { return fHintFont.get(); }
  TBrush* MeasureHintBrush() { return fHintBrush.get(); }

 private:
  enum TRubber : uint8_t { rbNone, rbLine, rbRect, rbEllipse };
  void ClampToImage(int32_t& X, int32_t& Y);
  TPoint DownSinceScroll() const;
  void ClientBox(const TIEVObjectRec& o, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2);
  bool MeetsDisplayedImage(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  double BitmapPerClientX() const;
  double BitmapPerClientY() const;
  void ToggleRubber(TRubber Kind);
  void DrawRubber();
  void ChangeSelection(const std::vector<int32_t>& Keep, int32_t Add);
  void StartMouseUndo();
  void EndMouseUndo();
  void StartInPlaceEdit(int32_t hobj);
  void EndInPlaceEdit();
  void MouseDownAngle(TShiftState Shift, int32_t X, int32_t Y);
  void MouseDownPolyline(TShiftState Shift, int32_t& X, int32_t& Y, int32_t CX, int32_t CY);
  void MouseMoveCreating(TShiftState Shift, int32_t X, int32_t Y);
  void MouseMoveGrip(TShiftState Shift, int32_t X, int32_t Y);
  void MouseMovePoint(int32_t X, int32_t Y);
  void MouseMoveBand(TShiftState Shift, int32_t X, int32_t Y);
  void MouseMoveHover(TShiftState Shift);
  void MouseUpCreate();
  void DrawNewRuler(TCanvas* Canvas);
  void DrawNewAngle(TCanvas* Canvas);
  TIEVMouseInteract fVMouseInteract;
  TPoint fDown, fCur, fRaw;     // client points: mouse-down, current, current unclamped
  TPoint fPressView;            // the view's origin at the press
  TIEVObjectKind fCreating = 0;  // the kind being created (8 and 9 last across clicks)
  bool fMeasuringDrag = false;   // the creation measures a length instead
  int32_t fNewObj = -1;          // the polyline or angle under construction
  TPoint fPolyLast;              // its last point (client)
  int32_t fGrip = 0;
  int32_t fLastTX = 0, fLastTY = 0;
  int32_t fGrabbedPoint = -1, fGrabbedSegment = -1;
  bool fLeftDown = false, fDblClick = false, fDeferredSel = false, fChanged = false, fChangedOnceDone = false;
  bool fDragging = false;
  TRubber fRubber = rbNone;
  TPoint fRubberA, fRubberB;
  std::unique_ptr<TMemoryStream> fPendingUndo;  // the state at the press, kept once the action changes something
  bool fUndoArmed = false;
  static std::unique_ptr<TPen> MakeGripPen();
  static std::unique_ptr<TBrush> MakeBrush(TColor Color);
  static std::unique_ptr<TFont> MakeHintFont();
  std::unique_ptr<TPen> fGripPen = MakeGripPen();
  std::unique_ptr<TBrush> fGripBrush = MakeBrush(clBlack);
  bool fHintOn = false;
  double fLastMeasure = 0;
  TPoint fHintPos;
  std::unique_ptr<TBitmap> fHintBackground = std::make_unique<TBitmap>();
  std::unique_ptr<TFont> fHintFont = MakeHintFont();
  std::unique_ptr<TBrush> fHintBrush = MakeBrush(0x60FFFF);

 public:
  // Grips drawn from a picture, centred on their points, instead of squares
  // and diamonds; a picture with a graphic makes GripSize half its larger side.
  TPicture* GripImage() { return fGripImage.get(); }
  void SetGripImage(TPicture* Value);

 private:
  std::unique_ptr<TPicture> fGripImage = std::make_unique<TPicture>();

  // Drag frames (ievect_Frame.cpp): while the selection is moved or resized,
  // the back buffer with the image and the objects below the lowest selected
  // one is kept, and each move repaints only around what moved.
  struct TDragFrameKey {
    int32_t W = 0, H = 0, ViewX = 0, ViewY = 0, OffX = 0, OffY = 0, ImageW = 0, ImageH = 0, Objects = 0;
    double ZoomX = 0, ZoomY = 0;
    const void* Image = nullptr;
    std::vector<int32_t> Selection;
    bool operator==(const TDragFrameKey&) const = default;
  };
  struct TDragFrame {
    std::unique_ptr<TIEBitmap> Below;  // the image and the objects drawn before the lowest selected one
    TDragFrameKey Key;
    size_t First = 0;                  // the lowest selected object's place in the drawing order
    std::vector<TRect> Last;           // where the selection and its grips were painted last
  };
  std::unique_ptr<TDragFrame> fFrame;
  // The copy buffer of a drag frame, kept between drags and readied by the
  // press that takes a grip, so that the first move of a drag paints without
  // allocating (and faulting in) a buffer the size of the view.
  std::unique_ptr<TIEBitmap> fSpareBelow;
  void ReadyDragCopy();
  bool fFrameMovePending = false;  // since the last paint only the selection moved
  bool fFrameMoveUpdate = false;   // inside the update that a move of the selection asks for
  // Asks for the repaint of a move of the selection.
  void RepaintMovedSelection();
  void DropDragFrame();
  TDragFrameKey DragFrameKey();
  bool DragFrameApplies(TIEBitmap* Dest, const TRect* Clip, bool DrawBackground, bool DrawGadgets);
  // Paints the back buffer while the selection is dragged; false when the
  // ordinary painting is to run.
  bool PaintDragFrame(TIEBitmap* Dest, uint8_t**& DestRows, const TRect* Clip, bool DrawBackground,
                      bool DrawGadgets);
  // Client pixels the grips of a selected object can touch.
  TRect GripsReach(const TIEVObjectRec& o);

 public:
  // ===== end of mouse interaction =====

  // ---- in-place text editing ----
  // Opens the editor of a text or memo on hobj (the mouse code calls it
  // for a new text and for a double click; F2 goes through KeyDown). A
  // text with TextEditable off, or an object of another kind, opens nothing.
  void EditText(int32_t hobj);
  // Opens the editor on EditingObject.
  void StartTextEdit();
  // Stores the edited text and closes the editor; EditingObject stays.
  void EndTextEdit();
  // Ends editing and forgets the edited object.
  void StopTextEdit();
  // Places and formats the open editor.
  virtual void UpdateTextEditor();
  bool IsEditingText() const { return fTextEditing; }
  // The editors, made on first use.
  TIEEdit* TextEditor();
  TIETextControl* MemoEditor();
  void TextEditChanged(TObject* Sender);
  void TextEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void MemoEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void DoViewChange(int32_t Change) override;
  void WndProc(TMessage& Message) override;
  // Runs first in both editors' key hooks (Sender: the editor).
  TKeyEvent OnTextKeyDown;

 protected:
  void KeyDown(WORD& Key, TShiftState Shift) override;
  // Focus and size messages of in-place editing; false when not handled.
  bool TextEditMessage(TMessage& Message);

 public:

 private:
  struct Staged;
  int32_t Handle(int32_t hobj) const;
  void FreeAllObjects();
  void CommitStaged(Staged& S);

  std::vector<TIEVObjectRec> fObjects;
  std::vector<int32_t> fOrder;
  std::vector<int32_t> fSelection;
  std::vector<TIEVSharedBitmap> fBitmaps;
  TIEVObjectRec fDefault;
  std::vector<std::unique_ptr<TMemoryStream>> fUndo;
  double fMeasureScale = 1.0;
  TIEUnits fMUnit = ieuPIXELS;
  double fUX = 1.0, fUY = 1.0;
  bool fZoomObjectsWidth = true;
  TResampleFilter fBitmapResampleFilter = rfNone;
  bool fObjAntialias = false;
  bool fAlphaObjectDrawing = false;
  // The drawing under way: scale, coordinate mode and zoom factors.
  int32_t fDrawScale = 1;
  bool fDrawViewCoords = false;
  double fZX = 1, fZY = 1;
  std::unique_ptr<TIEBitmap> fWork;  // the alpha work bitmap
  bool fWorkAlphaClear = false;      // its alpha plane is 0 throughout
  // In-place editing: the editors and whether one is open.
  std::unique_ptr<TIEEdit> fTextEdit;
  std::unique_ptr<TIETextControl> fMemoEdit;
  bool fTextEditing = false;
  bool fTextEditDestroying = false;

  // The pixels object o can touch when drawn in the view's coordinates
  // (ViewCoords) or the image's, times Scale, its pen and end shapes
  // included; unbounded when that is not known from its box, nothing when
  // it is hidden. Not clipped to any destination.
  TRect ObjReach(const TIEVObjectRec& o, bool ViewCoords, int32_t Scale);
  void DrawLineShape(TCanvas* C, TIEVObjectRec& Obj, int32_t TX, int32_t TY, int32_t OX, int32_t OY, int32_t W,
                     int32_t L, uint8_t Shape);
  void DrawLineLabel(TCanvas* C, TIEVObjectRec& Obj, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void DrawObjText(TCanvas* C, TIEVObjectRec& Obj, int32_t hobj, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                   bool DrawingAlpha);
  void DrawCurveText(TCanvas* C, TIEVObjectRec& Obj, const std::string& Text, int32_t X1, int32_t Y1, int32_t X2,
                     int32_t Y2);
  void DrawObjBitmap(TCanvas* C, TIEVObjectRec& Obj, TIEBitmap* Work, TBitmap* DestBitmap, int32_t X1, int32_t Y1,
                     int32_t X2, int32_t Y2, int32_t P);
  void DrawMemo(TCanvas* C, TIEVObjectRec& Obj, int32_t X1, int32_t Y1, bool DrawingAlpha);
};

// Drawing helpers of the vector view.
// A segment with both end pixels drawn (a two-point polygon).
void IEPolyLine2(TCanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// ANDs a 24-bit bitmap's pixels with Color, or sets an 8-bit bitmap's bytes to
// its red byte, over X1..X2 x Y1..Y2 (ordered, clipped to the bitmap).
void IEHighlightRect(TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color);
// A frame N pixels wide inside X1..X2 x Y1..Y2 in Color; the alpha channel
// (when there is one) becomes 255 under it.
void IEDrawFrame(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t N, TColor Color);
void IEDrawFrameOnTBitmap(TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t N, TColor Color);
// Composites the area L, T, W x H of a work bitmap drawn at twice the size
// (24 bits with an alpha channel) onto Dest at half the size: each
// destination pixel takes the 2 x 2 work pixels over it, their colours
// weighted by their alpha (a linear filter sampled at the block's centre).
// The area grows to whole blocks; Dest must be 24-bit. With ClearAlpha the
// alphas read are set back to 0 (unless the alpha plane is kept in a file),
// and the work pixels so cleared are returned (an empty rectangle otherwise).
TRect IECompositeHalf(TIEBitmap* Work, TBitmap* Dest, int32_t L, int32_t T, int32_t W, int32_t H,
                      bool ClearAlpha = false);
// A value of an alpha plane drawn in indices, and the colour and alpha it
// stands for.
struct TIEIndexedColour {
  uint8_t Index;
  TIEColorTripleRec Colour;
  uint8_t Alpha;
};
// As IECompositeHalf, for an object drawn into the work bitmap's alpha plane
// alone with each of its colours as an index: a work pixel holding one of
// Colours' indices has that colour and alpha, any other value is bare; the
// colour plane is not read.
TRect IECompositeHalfIndexed(TIEBitmap* Work, TBitmap* Dest, int32_t L, int32_t T, int32_t W, int32_t H,
                             const std::vector<TIEIndexedColour>& Colours, bool ClearAlpha = false);
// Black-box width and height of a character of the canvas font.
TSize IEGlyphSize(TCanvas* Canvas, uint8_t Ch);
// Direction of a segment, 0..2 pi, counter-clockwise on screen (y down).
double IELineAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// The angle at P1, 0..2 pi.
double IEAngleAt(const TPoint& P0, const TPoint& P1, const TPoint& P2);
// Orientation of three points: 1, -1 or 0.
int32_t IECcw(const TPoint& P0, const TPoint& P1, const TPoint& P2);
// The text of a unit.
const char* IEUnitText(TIEUnits Unit);

// Unit start-up: registers the clipboard format "PICTOR VECT".
void IEVectStartup();
// The format id registered for "PICTOR VECT" (0 before start-up).
extern UINT CF_PICTORVECT;

// Lines, rulers and labelled lines: objects given by two ends.
inline bool IEVIsLineKind(TIEVObjectKind K) { return K == iekLINE || K == iekRULER || K == iekLINELABEL; }
// Distance from a point to an ellipse's outline (or, Filled, to its inside)
// in the rectangle X1..X2 x Y1..Y2, from sampled segments.
int32_t IEDistPointToEllipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Filled);
// The box of an angle: centred on the vertex, as wide and high as the
// vertex's distance to the larger coordinates of the two other points.
TRect IEAngleBounds(const TPoint* Points);
