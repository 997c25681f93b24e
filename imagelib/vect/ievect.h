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

class TPictorVect : public TPictorView {
 public:
  explicit TPictorVect(TComponent* AOwner);
  ~TPictorVect() override;

  void Assign(TPersistent* Source) override;
  void Update() override;
  void SetDpiX(int32_t Value) override;
  void SetDpiY(int32_t Value) override;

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
  void DropLastObjUndo();
  void ClearObjUndo();
  int32_t ObjUndoCount() const { return int32_t(fUndo.size()); }
  TMemoryStream* ObjUndoEntry(int32_t Index) { return fUndo.at(size_t(Index)).get(); }

  // ---- measuring ----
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
  virtual void UpdateTextEditor() {}
  // Ends any mouse interaction in progress (nothing is in progress yet).
  void CancelInteraction() {}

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
};

// Unit start-up: registers the clipboard format "PICTOR VECT".
void IEVectStartup();
// The format id registered for "PICTOR VECT" (0 before start-up).
extern UINT CF_PICTORVECT;
