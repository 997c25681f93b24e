// The vector view's object model: the records, handles, the default object,
// drawing order, selection and the shared picture list.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/winapi/WinBase.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

// Keeps a vector view's objects as records in fObjects, with fDefault as the template that new
// ones are copied from. A handle is an index into fObjects; fOrder and fSelection hold such
// handles, and GetObj and GetObjChecked turn them into records. Pictures sit in fBitmaps with a
// reference count per slot, and records name them by slot number, so adding, copying and freeing
// objects has to take and release references. Setters such as SetObjRect change a record and then
// call Update, unless it is the default object. CF_PICTORVECT is 0 until IEVectStartup has
// registered the clipboard format.
UINT CF_PICTORVECT = 0;

void IEVectStartup() {
  CF_PICTORVECT = RegisterClipboardFormat("PICTOR VECT");
  IETextControlStartup();
}

// ---------------------------------------------------------------------------
// TIEVObjectRec

TIEVObjectRec::TIEVObjectRec() : ArcEnd(2 * std::numbers::pi), SoftShadow(std::make_unique<TIEVSoftShadow>()) {
  SoftShadow->Radius = 3.0;
}

TIEVObjectRec::~TIEVObjectRec() { FreeUserData(); }

// Frees the block when UserDataLen is above 0; a pointer stored with length 0 is merely forgotten.
// The block goes to std::free, so one with a length must come from malloc.
void TIEVObjectRec::FreeUserData() {
  if (UserDataLen > 0) std::free(UserData);
  UserData = nullptr;
  UserDataLen = 0;
}

// Runs the default constructor first, because operator= begins by freeing the target's user data
// and those fields must already hold defined values.
TIEVObjectRec::TIEVObjectRec(const TIEVObjectRec& Source) : TIEVObjectRec() { *this = Source; }

// Copies field by field, so a field added to the record has to be added here too; the move
// assignment relies on this list as well. UserData is left out and ends as null with length 0,
// because two records holding one block would both free it.
TIEVObjectRec& TIEVObjectRec::operator=(const TIEVObjectRec& Source) {
  // Without this test a self-assignment would free the record's own user data.
  if (this == &Source) return *this;
  FreeUserData();
  X1 = Source.X1, Y1 = Source.Y1, X2 = Source.X2, Y2 = Source.Y2;
  Kind = Source.Kind;
  Transparency = Source.Transparency;
  KeepAspect = Source.KeepAspect;
  BeginShape = Source.BeginShape, EndShape = Source.EndShape;
  ShapeWidth = Source.ShapeWidth, ShapeLength = Source.ShapeLength;
  LabelBrushColor = Source.LabelBrushColor;
  LabelBrushStyle = Source.LabelBrushStyle;
  LabelPosition = Source.LabelPosition;
  PenColor = Source.PenColor;
  PenStyle = Source.PenStyle;
  PenWidth = Source.PenWidth;
  BrushColor = Source.BrushColor;
  BrushStyle = Source.BrushStyle;
  BoxHighlight = Source.BoxHighlight;
  ArcStart = Source.ArcStart, ArcEnd = Source.ArcEnd;
  BitmapIndex = Source.BitmapIndex;
  BitmapBorder = Source.BitmapBorder;
  Text = Source.Text;
  Font = Source.Font;
  TextAlign = Source.TextAlign;
  TextAutoSize = Source.TextAutoSize;
  UniformFormat = Source.UniformFormat;
  CurvePoints = Source.CurvePoints;
  CharAngle = Source.CharAngle;
  TextEditable = Source.TextEditable;
  MemoCharFormat = Source.MemoCharFormat;
  MemoFormats = Source.MemoFormats;
  MemoLineSpacing = Source.MemoLineSpacing;
  MemoBorderColor = Source.MemoBorderColor;
  MemoBorderStyle = Source.MemoBorderStyle;
  MemoFixedHeight = Source.MemoFixedHeight;
  MemoHasBitmap = Source.MemoHasBitmap;
  MemoMarginLeft = Source.MemoMarginLeft, MemoMarginTop = Source.MemoMarginTop;
  MemoMarginRight = Source.MemoMarginRight, MemoMarginBottom = Source.MemoMarginBottom;
  MemoCharBrushStyle = Source.MemoCharBrushStyle;
  Name = Source.Name;
  Tag = Source.Tag;
  Flags = Source.Flags;
  RulerUnit = Source.RulerUnit;
  RulerType = Source.RulerType;
  PolyPoints = Source.PolyPoints;
  PolyBaseX1 = Source.PolyBaseX1, PolyBaseY1 = Source.PolyBaseY1;
  PolyBaseX2 = Source.PolyBaseX2, PolyBaseY2 = Source.PolyBaseY2;
  PolyClosed = Source.PolyClosed;
  PolyScreen = Source.PolyScreen;
  for (int i = 0; i < 3; ++i) AnglePoints[i] = Source.AnglePoints[i];
  DragX1 = Source.DragX1, DragY1 = Source.DragY1, DragX2 = Source.DragX2, DragY2 = Source.DragY2;
  DrawnRect = Source.DrawnRect;
  DrawnMargin = Source.DrawnMargin;
  // The source's shadow is dereferenced below, so it must not be null. The new object keeps the
  // two records' shadow settings independent.
  SoftShadow = std::make_unique<TIEVSoftShadow>();
  SoftShadow->Enabled = Source.SoftShadow->Enabled;
  SoftShadow->Radius = Source.SoftShadow->Radius;
  SoftShadow->OffsetX = Source.SoftShadow->OffsetX;
  SoftShadow->OffsetY = Source.SoftShadow->OffsetY;
  return *this;
}

TIEVObjectRec::TIEVObjectRec(TIEVObjectRec&& Source) noexcept : TIEVObjectRec() { *this = std::move(Source); }

TIEVObjectRec& TIEVObjectRec::operator=(TIEVObjectRec&& Source) noexcept {
  if (this == &Source) return *this;
  // The user data is detached from the source first, so the block has one owner throughout. The
  // copy assignment further down frees this record's old block, and the taken one is put in after
  // that.
  void* data = Source.UserData;
  const int32_t len = Source.UserDataLen;
  Source.UserData = nullptr;
  Source.UserDataLen = 0;
  std::unique_ptr<TIEVSoftShadow> shadow = std::move(Source.SoftShadow);
  // The copy assignment reads the source's shadow, so the source needs one again before that call.
  Source.SoftShadow = std::make_unique<TIEVSoftShadow>();
  // The containers are taken from the source, which is left with empty ones;
  // the plain fields are then copied with the copy assignment (which copies
  // the empty containers), and the taken ones put in place.
  TIEVObjectRec& self = *this;
  auto text = std::exchange(Source.Text, std::nullopt);
  auto cf = std::exchange(Source.MemoCharFormat, std::nullopt);
  auto mf = std::exchange(Source.MemoFormats, std::nullopt);
  auto cp = std::exchange(Source.CurvePoints, {});
  auto pp = std::exchange(Source.PolyPoints, {});
  auto ps = std::exchange(Source.PolyScreen, {});
  auto name = std::exchange(Source.Name, {});
  // This call resets the target's user data and overwrites its containers, so the taken values can
  // be stored only after it.
  self = static_cast<const TIEVObjectRec&>(Source);
  Text = std::move(text);
  MemoCharFormat = std::move(cf);
  MemoFormats = std::move(mf);
  CurvePoints = std::move(cp);
  PolyPoints = std::move(pp);
  PolyScreen = std::move(ps);
  Name = std::move(name);
  UserData = data;
  UserDataLen = len;
  SoftShadow = std::move(shadow);
  return *this;
}

// ---------------------------------------------------------------------------
// TPictorVect: construction

namespace ievect_model_cpp {

// The system icon IconName drawn at Width x Height on white, through the
// system's icon calls; nil when the system has no such icon.
std::unique_ptr<TIEBitmap> SystemIcon(uintptr_t IconName, int32_t Width, int32_t Height) {
  // A width or height below 1 becomes 1, so the bitmap allocated below has at least one pixel.
  Width = std::max(Width, 1), Height = std::max(Height, 1);
  auto icon = static_cast<HICON>(LoadImage(nullptr, IconName, IMAGE_ICON, Width, Height, LR_SHARED));
  if (!icon) return nullptr;
  auto bmp = std::make_unique<TIEBitmap>();
  // The bitmap stays an ieTBitmap while the icon is drawn, because DrawIconEx needs a device
  // context and gets it from the canvas; afterwards it goes over to ieMemory.
  bmp->SetLocation(ieTBitmap);
  bmp->Allocate(Width, Height, ie24RGB);
  bmp->Fill(clWhite);
  DrawIconEx(bmp->VclBitmap()->Canvas()->Handle(), 0, 0, icon, Width, Height, 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
  bmp->SetLocation(ieMemory);
  return bmp;
}

}  // namespace ievect_model_cpp

TPictorVect::TPictorVect(TComponent* AOwner) : TPictorView(AOwner) {
  fDefault.RulerUnit = fMUnit;
  // The default object's font: the canvas font with the face "Arial".
  TFont font;
  if (Canvas()) font.Assign(Canvas()->Font());
  font.SetName("Arial");
  // This also sets the default object's pen colour to the font's colour.
  SetObjFont(IEV_DEFAULT, &font);
  auto icon = ievect_model_cpp::SystemIcon(uintptr_t(IDI_HAND), 64, 64);
  // SystemIcon may return null; the default object then has no picture and its index stays -1.
  AssignObjBitmap(IEV_DEFAULT, icon.get());
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
}

TPictorVect::~TPictorVect() {
  // An edit in progress ends without resizing its object or taking the focus.
  fTextEditDestroying = true;
  StopTextEdit();
  FreeAllObjects();
  // FreeAllObjects covers the objects in fOrder, so the default object's picture reference is
  // released separately.
  ReleaseSharedBitmap(fDefault.BitmapIndex);
}

// ---------------------------------------------------------------------------
// Handles

int32_t TPictorVect::Handle(int32_t hobj) const {
  // With no objects IEV_LAST becomes -1 and raises below, as a bad index does.
  if (hobj == IEV_LAST) hobj = int32_t(fObjects.size()) - 1;
  if (hobj < 0 || hobj >= int32_t(fObjects.size()))
    throw EListError("Vector object handle out of range (" + std::to_string(hobj) + ")");
  return hobj;
}

// The pointer leads into fObjects, so adding or freeing objects can invalidate it; fetch it again
// by handle after such a call. IEV_ALL and IEV_NONE give null, while a bad index raises.
TIEVObjectRec* TPictorVect::GetObj(int32_t hobj) {
  if (hobj == IEV_DEFAULT) return &fDefault;
  if (hobj == IEV_ALL || hobj == IEV_NONE) return nullptr;
  return &fObjects[size_t(Handle(hobj))];
}

// ---------------------------------------------------------------------------
// Adding, copying, removing

int32_t TPictorVect::AddObjectCopy(const TIEVObjectRec& Source) {
  // Growth in steps of 522 whenever a count reaches a multiple of 512.
  if (fOrder.size() % 512 == 0) fOrder.reserve(fOrder.size() + 522);
  // Source must not be a reference into fObjects, since this reserve can move the records before
  // Source is read. AddNewObject passes fDefault and CopyObjectTo a local copy. At 512 objects the
  // capacity becomes at least 1034, which lasts beyond the next check at 1024.
  if (fObjects.size() % 512 == 0) fObjects.reserve(fObjects.size() + 522);
  TIEVObjectRec copy;
  {
    // Everything owned is detached; user data is never copied.
    copy = Source;
    // The new record holds no picture reference yet. With -1 here, SetObjBitmapIndex finds nothing
    // to release later and then takes the reference itself.
    copy.BitmapIndex = -1;
    copy.Text.reset();
    copy.Font.reset();
    copy.MemoCharFormat.reset();
    copy.MemoFormats.reset();
    copy.CurvePoints.clear();
    copy.PolyScreen.clear();
  }
  const TIEVObjectKind kind = Source.Kind;
  if (kind == iekTEXT || kind == iekLINELABEL) {
    copy.Text = Source.Text.value_or(std::string());
    copy.Font = Source.Font;
    copy.CurvePoints = Source.CurvePoints;
  } else if (kind == iekMEMO) {
    copy.Text = Source.Text;
    copy.Font = Source.Font;
    if (Source.MemoCharFormat) {
      const size_t len = Source.Text ? Source.Text->size() : 0;
      // The format indexes must match the text's length: a text of 5 characters with 3 indexes
      // gets these and two zeros, and with 8 indexes the last 3 are dropped.
      std::vector<int32_t> idx(len, 0);
      std::copy_n(Source.MemoCharFormat->begin(), std::min(len, Source.MemoCharFormat->size()), idx.begin());
      copy.MemoCharFormat = std::move(idx);
      copy.MemoFormats = Source.MemoFormats.value_or(TIETextFormatList());
    }
  } else if (kind == iekRULER || kind == iekANGLE) {
    copy.Font = Source.Font;
  }
  // Lines, rulers and line labels keep their corner order because the two corners are their ends.
  // A polyline may arrive with the inverted empty rectangle that AddPolylinePoint narrows with min
  // and max, and ordering it would spoil that.
  if (kind != iekLINE && kind != iekRULER && kind != iekPOLYLINE && kind != iekLINELABEL)
    IEOrderRectCoords(copy.X1, copy.Y1, copy.X2, copy.Y2);
  // Points and base box have a use in polylines; the other kinds drop what the source still
  // carries, such as points left in fDefault from an earlier polyline.
  if (kind != iekPOLYLINE) {
    copy.PolyPoints.clear();
    copy.PolyBaseX1 = copy.PolyBaseY1 = copy.PolyBaseX2 = copy.PolyBaseY2 = 0;
  }
  const int32_t h = int32_t(fObjects.size());
  fObjects.push_back(std::move(copy));
  fOrder.push_back(h);
  // Has to follow push_back, because it looks the new record up by its handle. The index is read
  // from Source, as the copy's own was cleared.
  if (kind == iekBITMAP || (kind == iekMEMO && Source.MemoHasBitmap)) SetObjBitmapIndex(h, Source.BitmapIndex);
  return h;
}

int32_t TPictorVect::AddNewObject() {
  const int32_t h = AddObjectCopy(fDefault);
  Update();
  return h;
}

// Pictures are released one reference at a time, so one that the default object shares survives.
// The slots stay in fBitmaps. No event is sent and nothing is repainted here; RemoveAllObjects
// does both.
void TPictorVect::FreeAllObjects() {
  for (int32_t h : fOrder) ReleaseSharedBitmap(fObjects[size_t(h)].BitmapIndex);
  fObjects.clear();
  fObjects.shrink_to_fit();
  fOrder.clear();
  fOrder.shrink_to_fit();
  fSelection.clear();
}

void TPictorVect::RemoveAllObjects() {
  // Ends a drag, construction or text edit first, since fNewObj and EditingObject name objects
  // that are about to go. The undo entry is then saved while the objects still exist.
  CancelInteraction();
  SaveObjUndo();
  FreeAllObjects();
  // Only the default object's picture survives, in slot 0.
  std::unique_ptr<TIEBitmap> keep;
  if (fDefault.BitmapIndex >= 0 && fDefault.BitmapIndex < int32_t(fBitmaps.size()))
    keep = std::move(fBitmaps[size_t(fDefault.BitmapIndex)].Bitmap);
  fBitmaps.clear();
  // The old slot number means nothing once fBitmaps is empty. AssignObjBitmap then stores a copy
  // of the kept picture in the first slot with a count of 1.
  fDefault.BitmapIndex = -1;
  if (keep) AssignObjBitmap(IEV_DEFAULT, keep.get());
  DoVectorialChanged();
  Update();
}

// The picture is copied into a slot of Dest first, because a slot number has meaning within one
// view only. Returns IEV_NONE when GetObj gives null.
int32_t TPictorVect::CopyObjectTo(int32_t hobj, TPictorVect* Dest) {
  TIEVObjectRec* o = GetObj(hobj);
  if (!o) return IEV_NONE;
  TIEVObjectRec src = *o;  // its picture index may be rewritten for Dest
  if (o->Kind == iekBITMAP || (o->Kind == iekMEMO && o->MemoHasBitmap)) {
    TIEBitmap* pic = GetSharedBitmap(o->BitmapIndex);
    if (pic) {
      const int32_t slot = Dest->FreeSharedBitmapSlot();
      Dest->fBitmaps[size_t(slot)].Bitmap = std::make_unique<TIEBitmap>();
      Dest->fBitmaps[size_t(slot)].Bitmap->Assign(pic);
      // The count of 1 holds the slot while AddObjectCopy runs. If Dest shares pictures, the new
      // object raises it to 2 and the release below brings it back to 1. Otherwise the object gets
      // its own copy in another slot, and the release empties this one.
      Dest->fBitmaps[size_t(slot)].RefCount = 1;
      src.BitmapIndex = slot;
    } else {
      src.BitmapIndex = -1;
    }
  }
  const int32_t h = Dest->AddObjectCopy(src);
  // The slot's first reference was a placeholder for the new object's.
  if (src.BitmapIndex >= 0) Dest->ReleaseSharedBitmap(src.BitmapIndex);
  Dest->Update();
  return h;
}

void TPictorVect::CopyObjectsTo(TPictorVect* Dest) {
  for (int32_t h : fOrder) CopyObjectTo(h, Dest);
  Dest->Update();
}

void TPictorVect::Assign(TPersistent* Source) {
  TPictorView::Assign(Source);
  // A source of another class leaves the vector objects as they are, whereas a null source goes on
  // and clears them.
  if (Source && !dynamic_cast<TPictorVect*>(Source)) return;
  CancelInteraction();
  RemoveAllObjects();
  if (auto* src = dynamic_cast<TPictorVect*>(Source)) {
    src->CopyObjectsTo(this);
    SetMeasureScale(src->MeasureScale());
    DoVectorialChanged();
    Update();
  }
}

void TPictorVect::Update() {
  // Any change but a move of the selection makes a drag paint everything again.
  if (!fFrameMoveUpdate) DropDragFrame();
  TPictorView::Update();
  UpdateTextEditor();
}

// Sets fChanged, by which EndMouseUndo decides whether the press leaves an undo entry, and arms
// DoVectorialChangedOnce again.
void TPictorVect::DoVectorialChanged() {
  fChanged = true;
  fChangedOnceDone = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

// ---------------------------------------------------------------------------
// Set operations

#define IEV_SETTER(NAME, TYPE, FIELD)              \
  void TPictorVect::NAME(int32_t hobj, TYPE Value) { \
    GetObjChecked(hobj)->FIELD = Value;              \
    if (hobj != IEV_DEFAULT) Update();               \
  }

namespace ievect_model_cpp {
// A set operation's record: handles other than objects, -1 and -2 raise.
inline TIEVObjectRec* Checked(TPictorVect* View, int32_t hobj) {
  TIEVObjectRec* o = View->GetObj(hobj);
  if (!o) throw EListError("Vector object handle out of range (" + std::to_string(hobj) + ")");
  return o;
}
}  // namespace ievect_model_cpp

// IEV_SETTER uses this macro although it is defined earlier. A macro is expanded where it is used,
// so this has to stand before the first setter below.
#define GetObjChecked(h) ievect_model_cpp::Checked(this, h)

// A changed default object shows in objects made later and not on screen, so these setters skip
// Update for it.
IEV_SETTER(SetObjPenColor, TColor, PenColor)
IEV_SETTER(SetObjPenStyle, TPenStyle, PenStyle)
IEV_SETTER(SetObjPenWidth, int32_t, PenWidth)
IEV_SETTER(SetObjBrushColor, TColor, BrushColor)
IEV_SETTER(SetObjBrushStyle, TBrushStyle, BrushStyle)
IEV_SETTER(SetObjTransparency, int32_t, Transparency)
IEV_SETTER(SetObjBoxHighlight, bool, BoxHighlight)
IEV_SETTER(SetObjBeginShape, uint8_t, BeginShape)
IEV_SETTER(SetObjEndShape, uint8_t, EndShape)
IEV_SETTER(SetObjTextAlign, uint8_t, TextAlign)
IEV_SETTER(SetObjMemoBorderStyle, TPenStyle, MemoBorderStyle)
IEV_SETTER(SetObjMemoUniformFormat, bool, UniformFormat)
IEV_SETTER(SetObjUserData, void*, UserData)
IEV_SETTER(SetObjUserDataLen, int32_t, UserDataLen)

#undef IEV_SETTER

void TPictorVect::SetObjKind(int32_t hobj, TIEVObjectKind Kind) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  o->Kind = Kind;
  // These kinds take the default object's font when they have none; a font already set is kept.
  if (Kind == iekTEXT || Kind == iekLINELABEL || Kind == iekRULER || Kind == iekANGLE || Kind == iekMEMO) {
    if (!o->Font && o != &fDefault) o->Font = fDefault.Font;
  }
  if ((Kind == iekTEXT || Kind == iekLINELABEL) && !o->Text) o->Text = std::string();
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::SetObjRect(int32_t hobj, const TRect& Rect) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  o->X1 = Rect.Left, o->Y1 = Rect.Top, o->X2 = Rect.Right, o->Y2 = Rect.Bottom;
  if (hobj != IEV_DEFAULT) Update();
}

// Carriage returns are dropped, so a CR LF pair leaves one line feed and a text of 6 characters
// with one such pair becomes 5 long.
void TPictorVect::SetObjText(int32_t hobj, const std::string& Text) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  std::string t;
  t.reserve(Text.size());
  for (char c : Text)
    if (c != '\r') t.push_back(c);
  o->Text = std::move(t);
  // The format indexes belong to the characters of the old text, so they are dropped with it.
  if (o->Kind == iekMEMO) {
    o->MemoCharFormat.reset();
    o->MemoFormats.reset();
  }
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::SetObjFont(int32_t hobj, TFont* Font) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  LOGFONT lf{};
  GetObject(Font->Handle(), int(sizeof(LOGFONT)), &lf);
  o->Font = lf;
  // A LOGFONT carries no colour, so the font's colour goes into the pen colour.
  o->PenColor = Font->Color();
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::SetObjFontHeight(int32_t hobj, int32_t Height) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  if (!o->Font) return;
  o->Font->lfHeight = Height;
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::SetObjFontName(int32_t hobj, const std::string& Name) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  if (!o->Font) return;
  // Clearing the array and copying at most LF_FACESIZE - 1 bytes leaves a terminating zero; a
  // longer name is cut.
  std::memset(o->Font->lfFaceName, 0, sizeof o->Font->lfFaceName);
  std::memcpy(o->Font->lfFaceName, Name.data(), std::min<size_t>(Name.size(), LF_FACESIZE - 1));
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::SetObjFontStyles(int32_t hobj, TFontStyles Styles) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  if (!o->Font) return;
  // 700 and 400 are the Windows weights for bold and normal; a weight in between is lost here.
  o->Font->lfWeight = Styles.Contains(fsBold) ? 700 : 400;
  o->Font->lfItalic = Styles.Contains(fsItalic);
  o->Font->lfUnderline = Styles.Contains(fsUnderline);
  o->Font->lfStrikeOut = Styles.Contains(fsStrikeOut);
  if (hobj != IEV_DEFAULT) Update();
}

TFontStyles TPictorVect::GetObjFontStyles(int32_t hobj) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  return o->Font ? IELogFontToFontStyles(&*o->Font) : TFontStyles();
}

void TPictorVect::SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  o->PolyPoints.clear();
  o->PolyBaseX1 = o->PolyBaseY1 = o->PolyBaseX2 = o->PolyBaseY2 = 0;
  o->PolyClosed = false;
  // The rectangle starts inverted, so the min and max of the first point set both corners to that
  // point.
  o->X1 = o->Y1 = IEV_MINSTART;
  o->X2 = o->Y2 = IEV_MAXSTART;
  for (const TPoint& p : Points) AddPolylinePoint(hobj, p.X, p.Y);
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  // A point equal to the last one is skipped, so the second press of a double click adds nothing
  // when it falls on the same bitmap pixel.
  if (!o->PolyPoints.empty() && o->PolyPoints.back().X == X && o->PolyPoints.back().Y == Y) return;
  o->PolyPoints.push_back(TPoint{X, Y});
  o->X1 = std::min(o->X1, X), o->Y1 = std::min(o->Y1, Y);
  o->X2 = std::max(o->X2, X), o->Y2 = std::max(o->Y2, Y);
  // The base box follows the rectangle, so the points count as unscaled at this moment. Points
  // 10,20 and 30,5 give the rectangle 10,5 to 30,20. There is no Update here; the callers repaint.
  o->PolyBaseX1 = o->X1, o->PolyBaseY1 = o->Y1, o->PolyBaseX2 = o->X2, o->PolyBaseY2 = o->Y2;
}

void TPictorVect::SetObjBitmap(int32_t hobj, TIEBitmap* Bitmap) {
  AssignObjBitmap(hobj, Bitmap);
  if (hobj != IEV_DEFAULT) Update();
}

void TPictorVect::SetObjBitmapFromIcon(int32_t hobj, uintptr_t IconName, int32_t Width, int32_t Height) {
  auto icon = ievect_model_cpp::SystemIcon(IconName, Width, Height);
  if (!icon) throw EInvalidOperation("There is no system icon " + std::to_string(IconName));
  SetObjBitmap(hobj, icon.get());
}

// ---------------------------------------------------------------------------
// Selection

void TPictorVect::AddToSelection(int32_t hobj) {
  const int32_t h = Handle(hobj);
  // An object without ievfSelectable is passed over silently, and AddSelObject still sends its
  // event.
  if (fObjects[size_t(h)].Flags & ievfSelectable) fSelection.push_back(h);
}

void TPictorVect::AddSelObject(int32_t hobj) {
  AddToSelection(hobj);
  if (OnSelectObject) OnSelectObject(this);
}

// Unlike Handle this does not raise: an unknown handle, or IEV_LAST with no objects, is simply not
// found.
bool TPictorVect::IsSelObject(int32_t hobj) {
  const int32_t h = hobj == IEV_LAST ? int32_t(fObjects.size()) - 1 : hobj;
  return std::find(fSelection.begin(), fSelection.end(), h) != fSelection.end();
}

void TPictorVect::UnSelObject(int32_t hobj) {
  const int32_t h = hobj == IEV_LAST ? int32_t(fObjects.size()) - 1 : hobj;
  auto it = std::find(fSelection.begin(), fSelection.end(), h);
  if (it == fSelection.end()) return;
  fSelection.erase(it);
  if (OnSelectObject) OnSelectObject(this);
}

void TPictorVect::ClearSelection() {
  fSelection.clear();
  if (OnSelectObject) OnSelectObject(this);
}

void TPictorVect::UnSelAllObjects() {
  ClearSelection();
  Update();
}

// ---------------------------------------------------------------------------
// Shared pictures

int32_t TPictorVect::SharedBitmapRefCount(int32_t Index) const {
  if (Index < 0 || Index >= int32_t(fBitmaps.size())) return 0;
  return fBitmaps[size_t(Index)].RefCount;
}

TIEBitmap* TPictorVect::GetSharedBitmap(int32_t Index) {
  if (Index < 0 || Index >= int32_t(fBitmaps.size())) return nullptr;
  return fBitmaps[size_t(Index)].Bitmap.get();
}

// Pictures are compared with IEBitmapsEqual and not by pointer, so a different bitmap object can
// match a stored one. Emptied slots are skipped.
int32_t TPictorVect::FindSharedBitmap(TIEBitmap* Bitmap) {
  for (int32_t i = int32_t(fBitmaps.size()) - 1; i >= 0; --i)
    if (fBitmaps[size_t(i)].Bitmap && IEBitmapsEqual(fBitmaps[size_t(i)].Bitmap.get(), Bitmap)) return i;
  return -1;
}

// A slot counts as free while its Bitmap is null, so the caller must fill it before asking again,
// or the same slot comes back. Adding a slot can move the entries of fBitmaps, so references into
// it do not outlast this call.
int32_t TPictorVect::FreeSharedBitmapSlot() {
  for (size_t i = 0; i < fBitmaps.size(); ++i)
    if (!fBitmaps[i].Bitmap) return int32_t(i);
  fBitmaps.emplace_back();
  return int32_t(fBitmaps.size()) - 1;
}

// An emptied slot stays in the list, which keeps the slot numbers in other records valid;
// PackSharedBitmaps closes such gaps.
void TPictorVect::ReleaseSharedBitmap(int32_t Index) {
  if (Index < 0 || Index >= int32_t(fBitmaps.size())) return;
  TIEVSharedBitmap& s = fBitmaps[size_t(Index)];
  if (s.RefCount <= 1) {
    s.Bitmap.reset();
    s.RefCount = 0;
  } else {
    --s.RefCount;
  }
}

void TPictorVect::SetObjBitmapIndex(int32_t hobj, int32_t Index) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  ReleaseSharedBitmap(o->BitmapIndex);
  if (Index < 0 || Index >= int32_t(fBitmaps.size()) || !fBitmaps[size_t(Index)].Bitmap) {
    // A negative index is stored as given, while one past the end or at an empty slot becomes -1.
    o->BitmapIndex = Index < 0 ? Index : -1;
    return;
  }
  if (ShareBitmaps) {
    o->BitmapIndex = Index;
    ++fBitmaps[size_t(Index)].RefCount;
    return;
  }
  // Without sharing the object gets a private copy in a slot of its own.
  const int32_t slot = FreeSharedBitmapSlot();
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(fBitmaps[size_t(Index)].Bitmap.get());
  fBitmaps[size_t(slot)].Bitmap = std::move(copy);
  fBitmaps[size_t(slot)].RefCount = 1;
  o->BitmapIndex = slot;
}

void TPictorVect::AssignObjBitmap(int32_t hobj, TIEBitmap* Bitmap) {
  TIEVObjectRec* o = GetObjChecked(hobj);
  ReleaseSharedBitmap(o->BitmapIndex);
  o->BitmapIndex = -1;
  if (!Bitmap) return;
  // With sharing on, a picture equal to a stored one costs just another reference. Otherwise a
  // copy is stored with a count of 1, so the caller keeps its own bitmap.
  if (ShareBitmaps) {
    const int32_t i = FindSharedBitmap(Bitmap);
    if (i >= 0) {
      ++fBitmaps[size_t(i)].RefCount;
      o->BitmapIndex = i;
      return;
    }
  }
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(Bitmap);
  const int32_t slot = FreeSharedBitmapSlot();
  fBitmaps[size_t(slot)].Bitmap = std::move(copy);
  fBitmaps[size_t(slot)].RefCount = 1;
  o->BitmapIndex = slot;
}

// Slots holding A, nothing and B give the map 0, -1, 1, so an object at slot 2 moves to slot 1.
// The default object refers to the same list and has to be renumbered along with fObjects.
void TPictorVect::PackSharedBitmaps() {
  std::vector<int32_t> map(fBitmaps.size(), -1);
  std::vector<TIEVSharedBitmap> packed;
  for (size_t i = 0; i < fBitmaps.size(); ++i) {
    if (!fBitmaps[i].Bitmap) continue;
    map[i] = int32_t(packed.size());
    packed.push_back(std::move(fBitmaps[i]));
  }
  fBitmaps = std::move(packed);
  auto renumber = [&](TIEVObjectRec& o) {
    if (o.BitmapIndex >= 0) o.BitmapIndex = o.BitmapIndex < int32_t(map.size()) ? map[size_t(o.BitmapIndex)] : -1;
  };
  renumber(fDefault);
  for (auto& o : fObjects) renumber(o);
}

// ---------------------------------------------------------------------------
// Settings

void TPictorVect::SetZoomObjectsWidth(bool Value) {
  fZoomObjectsWidth = Value;
  Update();
}

void TPictorVect::SetBitmapResampleFilter(TResampleFilter Value) {
  fBitmapResampleFilter = Value;
  Update();
}

void TPictorVect::SetObjAntialias(bool Value) {
  if (fObjAntialias == Value) return;
  fObjAntialias = Value;
  Update();
}

#undef GetObjChecked
