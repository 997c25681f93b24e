// Fonts, pens, brushes and the canvas over a device context.
#include <cstring>

#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

// ---------------------------------------------------------------------------
// TGraphicsObject

void TGraphicsObject::Lock() {
  // The critical section is optional, so without one Lock and Unlock do nothing. The pointer must
  // not change between the two calls, or the pair no longer matches.
  if (OwnerCriticalSection) OwnerCriticalSection->lock();
}

void TGraphicsObject::Unlock() {
  if (OwnerCriticalSection) OwnerCriticalSection->unlock();
}

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------
// TFont

TFont::TFont() = default;

// Deletes without notifying anyone, so a canvas must already have selected this font out of its
// device context. ~TCanvas does that before its members are destroyed.
TFont::~TFont() { DropHandle(); }

void TFont::DropHandle() {
  if (FHandle && FOwnsHandle) DeleteObject(FHandle);
  FHandle = HFONT{};
  FOwnsHandle = false;
}

// A changed attribute: listeners (the canvas) let go of the old handle
// while it still exists, then it is deleted.
void TFont::Modify() {
  // The handle is moved to locals and the fields are cleared first, so the object holds no stale
  // handle while listeners run. The next Handle() call builds a new one from the current
  // attributes.
  HFONT old = FHandle;
  bool owned = FOwnsHandle;
  FHandle = HFONT{};
  FOwnsHandle = false;
  Changed();
  if (old && owned) DeleteObject(old);
}

void TFont::Assign(TPersistent* Source) {
  // Only another TFont is copied here; other sources go to the base class. Attributes are copied
  // but the handle is not, so two fonts never own the same HFONT through Assign.
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    Lock();
    FName = f->FName;
    FHeight = f->FHeight;
    FColor = f->FColor;
    FStyle = f->FStyle;
    FCharset = f->FCharset;
    FPitch = f->FPitch;
    // Height is in pixels, so it is rescaled to keep the same point size on a different
    // resolution. A height of -12 at 96 pixels per inch becomes -15 at 120.
    if (PixelsPerInch != f->PixelsPerInch) FHeight = MulDiv(f->FHeight, PixelsPerInch, f->PixelsPerInch);
    Unlock();
    // Runs after Unlock, so OnChange is not called under the lock taken above.
    Modify();
    return;
  }
  TPersistent::Assign(Source);
}

HFONT TFont::Handle() {
  // Creation is lazy: several attribute changes in a row cost one font creation, at the next use.
  if (!FHandle) {
    LOGFONT lf;
    lf.lfHeight = FHeight;
    lf.lfWeight = FStyle.Contains(fsBold) ? 700 : 400;
    lf.lfItalic = FStyle.Contains(fsItalic) ? 1 : 0;
    lf.lfUnderline = FStyle.Contains(fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = FStyle.Contains(fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = FCharset;
    // The low two bits of this field hold the pitch: 1 is fixed, 2 is variable and 0 leaves the
    // choice to the system. SetHandle reads them back with the mask 3.
    lf.lfPitchAndFamily = FPitch == fpFixed ? 1 : FPitch == fpVariable ? 2 : 0;
    // Face names longer than the buffer less one byte are cut off.
    std::strncpy(lf.lfFaceName, FName.c_str(), sizeof lf.lfFaceName - 1);
    FHandle = CreateFontIndirect(&lf);
    FOwnsHandle = true;
  }
  return FHandle;
}

// Adopts an existing font and takes ownership: a non-null Value is deleted later by Modify or
// DropHandle, so the caller must not delete it too.
void TFont::SetHandle(HFONT Value) {
  if (Value == FHandle) return;
  LOGFONT lf;
  // If the handle cannot be described, the attributes keep their old values but the handle is
  // still adopted.
  if (Value && GetObject(Value, sizeof lf, &lf) > 0) {
    FName = lf.lfFaceName;
    FHeight = lf.lfHeight;
    TFontStyles st;
    // Weight is reduced to bold or not. A font of weight 600 counts as bold and comes back as 700
    // once a later change makes Handle() rebuild it.
    if (lf.lfWeight >= 600) st.Include(fsBold);
    if (lf.lfItalic) st.Include(fsItalic);
    if (lf.lfUnderline) st.Include(fsUnderline);
    if (lf.lfStrikeOut) st.Include(fsStrikeOut);
    FStyle = st;
    FCharset = lf.lfCharSet;
    FPitch = (lf.lfPitchAndFamily & 3) == 1 ? fpFixed : (lf.lfPitchAndFamily & 3) == 2 ? fpVariable : fpDefault;
  }
  // Must come before the new handle is stored, because Modify clears FHandle and deletes the old
  // font if it was owned.
  Modify();
  FHandle = Value;
  FOwnsHandle = Value != HFONT{};
}

bool TFont::HandleAllocated() const { return FHandle != HFONT{}; }

void TFont::SetName(const std::string& Value) {
  // An empty name is ignored, so the previous face stays in force.
  if (Value.empty() || Value == FName) return;
  FName = Value;
  Modify();
}

void TFont::SetHeight(int32_t Value) {
  if (Value == FHeight) return;
  FHeight = Value;
  Modify();
}

// Points and pixels have opposite signs here: a height of -16 at 96 pixels per inch gives 12
// points. A positive height, which GDI takes as cell height, yields a negative size.
int32_t TFont::Size() const { return -MulDiv(FHeight, 72, PixelsPerInch); }

void TFont::SetSize(int32_t Value) { SetHeight(-MulDiv(Value, PixelsPerInch, 72)); }

void TFont::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  // The colour is not part of the font handle.
  Changed();
}

void TFont::SetStyle(TFontStyles Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Modify();
}

void TFont::SetCharset(TFontCharset Value) {
  if (Value == FCharset) return;
  FCharset = Value;
  Modify();
}

void TFont::SetPitch(TFontPitch Value) {
  if (Value == FPitch) return;
  FPitch = Value;
  Modify();
}

// ---------------------------------------------------------------------------
// TPen

TPen::TPen() = default;
TPen::~TPen() { DropHandle(); }

void TPen::DropHandle() {
  if (FHandle && FOwnsHandle) DeleteObject(FHandle);
  FHandle = HPEN{};
  FOwnsHandle = false;
}

// Same order as TFont::Modify: detach the handle, let the canvas select the DC's original pen
// back, then delete. GDI does not properly delete an object that is still selected.
void TPen::Modify() {
  HPEN old = FHandle;
  bool owned = FOwnsHandle;
  FHandle = HPEN{};
  FOwnsHandle = false;
  Changed();
  if (old && owned) DeleteObject(old);
}

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    Modify();
    return;
  }
  TPersistent::Assign(Source);
}

HPEN TPen::Handle() {
  if (!FHandle) {
    // Indexed directly by FStyle, so the entries must stay in the order of the TPenStyle
    // enumerators.
    static const UINT styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    LOGPEN lp;
    lp.lopnStyle = styles[FStyle];
    // GDI uses only the x part of the pen width; SetHandle reads it back from X.
    lp.lopnWidth = TPoint(FWidth, 0);
    lp.lopnColor = static_cast<COLORREF>(ColorToRGB(FColor));
    FHandle = CreatePenIndirect(&lp);
    FOwnsHandle = true;
  }
  return FHandle;
}

// Takes ownership of Value, as TFont::SetHandle does, and refreshes the attributes from it so that
// a later rebuild gives a similar pen.
void TPen::SetHandle(HPEN Value) {
  if (Value == FHandle) return;
  LOGPEN lp;
  if (Value && GetObject(Value, sizeof lp, &lp) > 0) {
    FColor = static_cast<TColor>(lp.lopnColor);
    FWidth = lp.lopnWidth.X;
    // The mask strips end cap and join bits, leaving the line style alone to be compared. Styles
    // not listed become psSolid.
    switch (lp.lopnStyle & PS_STYLE_MASK) {
      case PS_DASH: FStyle = psDash; break;
      case PS_DOT: FStyle = psDot; break;
      case PS_DASHDOT: FStyle = psDashDot; break;
      case PS_DASHDOTDOT: FStyle = psDashDotDot; break;
      case PS_NULL: FStyle = psClear; break;
      case PS_INSIDEFRAME: FStyle = psInsideFrame; break;
      default: FStyle = psSolid; break;
    }
  }
  Modify();
  FHandle = Value;
  FOwnsHandle = Value != HPEN{};
}

bool TPen::HandleAllocated() const { return FHandle != HPEN{}; }

void TPen::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Modify();
}

void TPen::SetWidth(int32_t Value) {
  // Negative widths are ignored. Zero is accepted, and GDI draws it as a line one pixel wide.
  if (Value < 0 || Value == FWidth) return;
  FWidth = Value;
  Modify();
}

void TPen::SetStyle(TPenStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Modify();
}

void TPen::SetMode(TPenMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  // The mode is a setting of the device context, not of the pen, so the handle survives. The
  // notification makes the canvas drop csPenValid, and CreatePen then applies the new mode.
  Changed();
}

// ---------------------------------------------------------------------------
// TBrush

TBrush::TBrush() = default;
TBrush::~TBrush() { DropHandle(); }

void TBrush::DropHandle() {
  if (FHandle && FOwnsHandle) DeleteObject(FHandle);
  // The pattern bitmap is the brush's own copy made in Handle(), so it is deleted whether or not
  // the brush handle is owned.
  if (FPatternBitmap) DeleteObject(FPatternBitmap);
  FHandle = HBRUSH{};
  FPatternBitmap = HBITMAP{};
  FOwnsHandle = false;
}

void TBrush::Modify() {
  HBRUSH old = FHandle;
  HBITMAP oldPattern = FPatternBitmap;
  bool owned = FOwnsHandle;
  FHandle = HBRUSH{};
  FPatternBitmap = HBITMAP{};
  FOwnsHandle = false;
  // Listeners run while both the old brush and its pattern bitmap still exist, so the canvas can
  // deselect the brush before either is deleted.
  Changed();
  if (old && owned) DeleteObject(old);
  if (oldPattern) DeleteObject(oldPattern);
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    FColor = b->FColor;
    FStyle = b->FStyle;
    // Only the pointer is copied, so both brushes refer to the same TBitmap. Each still makes its
    // own pattern copy when its handle is built.
    FBitmap = b->FBitmap;
    Modify();
    return;
  }
  TPersistent::Assign(Source);
}

HBRUSH TBrush::Handle() {
  if (!FHandle) {
    // A non-empty bitmap takes precedence over the style and colour. An empty one is passed over
    // and the style decides.
    if (FBitmap && !FBitmap->Empty()) {
      // A private copy of the pattern, so that the brush does not depend on
      // the bitmap's handle staying the same.
      TBitmap copy;
      copy.Assign(FBitmap);
      // Ownership of the bitmap handle moves from the local copy to this brush; otherwise it would
      // go away with the copy at the end of the block.
      FPatternBitmap = copy.ReleaseHandle();
      FHandle = CreatePatternBrush(FPatternBitmap);
    } else if (FStyle == bsClear) {
      LOGBRUSH lb;
      lb.lbStyle = BS_NULL;
      FHandle = CreateBrushIndirect(&lb);
    } else if (FStyle == bsSolid) {
      FHandle = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(FColor)));
    } else {
      // Indexed by the distance from bsHorizontal, so the hatch styles must be consecutive
      // enumerators in this order. SetHandle relies on the same order: hatch 4, HS_CROSS, maps to
      // bsHorizontal + 4 and back to entry 4.
      static const int hatches[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
      FHandle = CreateHatchBrush(hatches[FStyle - bsHorizontal], static_cast<COLORREF>(ColorToRGB(FColor)));
    }
    FOwnsHandle = true;
  }
  return FHandle;
}

void TBrush::SetHandle(HBRUSH Value) {
  if (Value == FHandle) return;
  LOGBRUSH lb;
  if (Value && GetObject(Value, sizeof lb, &lb) > 0) {
    FColor = static_cast<TColor>(lb.lbColor);
    // Styles other than null and the six plain hatches, pattern brushes among them, are recorded
    // as bsSolid. The adopted handle itself is still used until the next change.
    if (lb.lbStyle == BS_NULL)
      FStyle = bsClear;
    else if (lb.lbStyle == BS_HATCHED && lb.lbHatch <= 5)
      FStyle = static_cast<TBrushStyle>(bsHorizontal + lb.lbHatch);
    else
      FStyle = bsSolid;
  }
  // Cleared so that a later rebuild follows the attributes just read and not an earlier pattern.
  FBitmap = nullptr;
  Modify();
  FHandle = Value;
  FOwnsHandle = Value != HBRUSH{};
}

bool TBrush::HandleAllocated() const { return FHandle != HBRUSH{}; }

void TBrush::SetColor(TColor Value) {
  // Setting the same colour is a no-op only for a brush that already shows it. On a clear or
  // bitmap brush it still has an effect: clear turns solid and the bitmap is dropped.
  if (Value == FColor && !FBitmap && FStyle != bsClear) return;
  FColor = Value;
  if (FStyle == bsClear) FStyle = bsSolid;
  FBitmap = nullptr;
  Modify();
}

void TBrush::SetStyle(TBrushStyle Value) {
  if (Value == FStyle && !FBitmap) return;
  FStyle = Value;
  FBitmap = nullptr;
  Modify();
}

void TBrush::SetBitmap(TBitmap* Value) {
  // The bitmap is borrowed, not owned, and is read when Handle() next builds the brush, so it must
  // still exist then. Equal pointers are not skipped: setting the same bitmap again picks up
  // changed contents.
  FBitmap = Value;
  Modify();
}

// ---------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  // These hooks keep FState honest. Replacing one of them would leave the canvas with a changed
  // object still selected in its DC.
  FFont->OnChange = [this](TObject* s) { ObjectChanged(s); };
  FPen->OnChange = [this](TObject* s) { ObjectChanged(s); };
  FBrush->OnChange = [this](TObject* s) { ObjectChanged(s); };
}

// Puts the DC's original objects back while the font, pen and brush still exist; they are
// destroyed after this body and delete their handles then. The DC itself is not released here.
TCanvas::~TCanvas() { SetHandle(HDC{}); }

HDC TCanvas::Handle() {
  // The handle comes with the canvas's font, pen and brush selected, so that
  // drawing calls made straight on it use them.
  RequiredState({csHandleValid, csFontValid, csPenValid, csBrushValid});
  return FHandle;
}

void TCanvas::SetHandle(HDC Value) {
  if (FHandle == Value) return;
  // The saved originals belong to the old DC, so they must go back before FHandle is replaced.
  if (FHandle) DeselectHandles();
  FHandle = Value;
  // A new DC starts with only csHandleValid, so font, pen and brush are selected into it at first
  // need.
  FState = Value ? TCanvasState{csHandleValid} : TCanvasState{};
}

// Copies the attributes into the canvas's own font, so the OnChange hook stays in place and the
// caller keeps its object.
void TCanvas::SetFont(TFont* Value) { FFont->Assign(Value); }
void TCanvas::SetPen(TPen* Value) { FPen->Assign(Value); }
void TCanvas::SetBrush(TBrush* Value) { FBrush->Assign(Value); }

// Supplies no device context, so a canvas whose FHandle was never set ends in the exception in
// RequiredState.
void TCanvas::CreateHandle() {}

void TCanvas::RequiredState(TCanvasState Req) {
  // Only the parts not yet valid are prepared, which makes repeated drawing calls cheap. The
  // handle comes first because the other three steps select into it.
  TCanvasState need = Req - FState;
  if (need.IsEmpty()) return;
  if (need.Contains(csHandleValid)) {
    CreateHandle();
    if (!FHandle) throw EInvalidOperation("Canvas does not allow drawing");
    FState.Include(csHandleValid);
  }
  if (need.Contains(csFontValid)) CreateFont();
  if (need.Contains(csPenValid)) CreatePen();
  if (need.Contains(csBrushValid)) CreateBrush();
}

void TCanvas::CreateFont() {
  HGDIOBJ old = SelectObject(FHandle, FFont->Handle());
  // Only the first object displaced is kept. It is the DC's original, and later selections must
  // not overwrite it.
  if (!FOldFont) FOldFont = old;
  SetTextColor(FHandle, static_cast<COLORREF>(ColorToRGB(FFont->Color())));
  FState.Include(csFontValid);
}

void TCanvas::CreatePen() {
  // Indexed by the pen mode, so the table must follow the order of the TPenMode enumerators.
  static const int modes[] = {R2_BLACK,       R2_WHITE,       R2_NOP,         R2_NOT,
                              R2_COPYPEN,     R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_MASKPENNOT,
                              R2_MERGENOTPEN, R2_MASKNOTPEN,  R2_MERGEPEN,    R2_NOTMERGEPEN,
                              R2_MASKPEN,     R2_NOTMASKPEN,  R2_XORPEN,      R2_NOTXORPEN};
  HGDIOBJ old = SelectObject(FHandle, FPen->Handle());
  if (!FOldPen) FOldPen = old;
  SetROP2(FHandle, modes[FPen->Mode()]);
  FState.Include(csPenValid);
}

void TCanvas::CreateBrush() {
  HGDIOBJ old = SelectObject(FHandle, FBrush->Handle());
  if (!FOldBrush) FOldBrush = old;
  // Besides the brush, this sets the background used behind text, in hatch gaps and in the gaps of
  // dashed pens. That is why line and text calls also ask for csBrushValid.
  if (FBrush->Style() == bsSolid) {
    SetBkColor(FHandle, static_cast<COLORREF>(ColorToRGB(FBrush->Color())));
    SetBkMode(FHandle, OPAQUE);
  } else {
    // Hatches and clear brushes leave the background as it is.
    SetBkColor(FHandle, ~static_cast<COLORREF>(ColorToRGB(FBrush->Color())) & 0xFFFFFFu);
    // The background colour set just above is the inverse of the brush colour, limited to 24 bits:
    // 0x0000FF gives 0xFFFF00.
    SetBkMode(FHandle, TRANSPARENT);
  }
  FState.Include(csBrushValid);
}

void TCanvas::DeselectHandles() {
  if (!FHandle) return;
  if (FOldPen) SelectObject(FHandle, FOldPen);
  if (FOldBrush) SelectObject(FHandle, FOldBrush);
  if (FOldFont) SelectObject(FHandle, FOldFont);
  // Cleared so that the next CreateFont, CreatePen or CreateBrush records the originals afresh.
  // csHandleValid is kept, since the DC is still attached.
  FOldPen = FOldBrush = FOldFont = HGDIOBJ{};
  FState = FState - TCanvasState{csPenValid, csBrushValid, csFontValid};
}

void TCanvas::ObjectChanged(TObject* Sender) {
  if (!FHandle) return;
  // Select the DC's original object back so the changed one can be deleted.
  if (Sender == FFont.get() && FState.Contains(csFontValid)) {
    // An object whose flag is not set is not selected, so it needs no work here. Forgetting the
    // saved original and the flag makes the next RequiredState select the new handle.
    if (FOldFont) SelectObject(FHandle, FOldFont);
    FOldFont = HGDIOBJ{};
    FState.Exclude(csFontValid);
  } else if (Sender == FPen.get() && FState.Contains(csPenValid)) {
    if (FOldPen) SelectObject(FHandle, FOldPen);
    FOldPen = HGDIOBJ{};
    FState.Exclude(csPenValid);
  } else if (Sender == FBrush.get() && FState.Contains(csBrushValid)) {
    if (FOldBrush) SelectObject(FHandle, FOldBrush);
    FOldBrush = HGDIOBJ{};
    FState.Exclude(csBrushValid);
  }
}

// Drawing methods call this before RequiredState, so if a handler alters the font, pen or brush,
// the change is selected before anything is drawn.
void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

TPoint TCanvas::PenPos() {
  // The position is kept by the DC, not the canvas, so attaching another DC changes the result.
  RequiredState({csHandleValid});
  POINT p;
  GetCurrentPositionEx(FHandle, &p);
  return p;
}

void TCanvas::SetPenPos(TPoint Value) { MoveTo(Value.X, Value.Y); }

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  RequiredState({csHandleValid});
  MoveToEx(FHandle, X, Y, nullptr);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  // The line runs from the current position, leaves out the end point itself and moves the
  // position there.
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::LineTo(FHandle, X, Y);
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Polyline(FHandle, Points.data(), static_cast<int>(Points.size()));
  Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Polygon(FHandle, Points.data(), static_cast<int>(Points.size()));
  Changed();
}

// GDI expects 3n + 1 points: a start, then two control points and an end for each curve. Two
// joined curves take 7 points.
void TCanvas::PolyBezier(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::PolyBezier(FHandle, Points.data(), static_cast<DWORD>(Points.size()));
  Changed();
}

// Starts at the current position, so it takes 3n points, 6 for two curves, and leaves the position
// at the last one.
void TCanvas::PolyBezierTo(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::PolyBezierTo(FHandle, Points.data(), static_cast<DWORD>(Points.size()));
  Changed();
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Rectangle(FHandle, X1, Y1, X2, Y2);
  Changed();
}

// X3 and Y3 are the width and height of the ellipse that rounds the corners, not a third point.
void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::RoundRect(FHandle, X1, Y1, X2, Y2, X3, Y3);
  Changed();
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Ellipse(FHandle, X1, Y1, X2, Y2);
  Changed();
}

// The first two points bound the ellipse. The other two need not lie on it: the arc starts and
// ends where lines from the centre towards them cross the ellipse.
void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Arc(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

void TCanvas::Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Chord(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

void TCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Changing();
  RequiredState({csHandleValid, csPenValid, csBrushValid});
  ::Pie(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

void TCanvas::FillRect(const TRect& Rect) {
  Changing();
  // The pen is not needed, as no outline is drawn. The brush is passed by handle, which
  // RequiredState has already created.
  RequiredState({csHandleValid, csBrushValid});
  ::FillRect(FHandle, &Rect, FBrush->Handle());
  Changed();
}

// The border is drawn with the brush, one unit wide, and the pen plays no part.
void TCanvas::FrameRect(const TRect& Rect) {
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  ::FrameRect(FHandle, &Rect, FBrush->Handle());
  Changed();
}

// GDI draws this by XOR, so a second call with the same rectangle removes it.
void TCanvas::DrawFocusRect(const TRect& Rect) {
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  ::DrawFocusRect(FHandle, &Rect);
  Changed();
}

void TCanvas::FloodFill(int32_t X, int32_t Y, TColor Color, TFillStyle FillStyle) {
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  // With fsSurface the fill spreads while it finds Color; otherwise it spreads until it meets
  // Color as a border.
  ExtFloodFill(FHandle, X, Y, static_cast<COLORREF>(ColorToRGB(Color)),
               FillStyle == fsSurface ? FLOODFILLSURFACE : FLOODFILLBORDER);
  Changed();
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  ExtTextOut(FHandle, X, Y, static_cast<UINT>(TextFlags), nullptr, Text.data(), static_cast<UINT>(Text.size()),
             nullptr);
  // Moves the position to the end of the text so that output can continue from PenPos: 42 pixels
  // of text at X = 10 leaves it at 52. TextRect does not do this.
  MoveTo(X + TextWidth(Text), Y);
  Changed();
}

void TCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  UINT options = ETO_CLIPPED | static_cast<UINT>(TextFlags);
  // Unless the brush is clear, the whole rectangle is first filled with the background colour that
  // CreateBrush set.
  if (FBrush->Style() != bsClear) options |= ETO_OPAQUE;
  ExtTextOut(FHandle, X, Y, options, &Rect, Text.data(), static_cast<UINT>(Text.size()), nullptr);
  Changed();
}

TSize TCanvas::TextExtent(const std::string& Text) {
  // Measuring depends on the selected font but draws nothing, so no change events are raised.
  RequiredState({csHandleValid, csFontValid});
  SIZE s;
  GetTextExtentPoint32(FHandle, Text.data(), static_cast<int>(Text.size()), &s);
  return s;
}

int32_t TCanvas::TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
int32_t TCanvas::TextHeight(const std::string& Text) { return TextExtent(Text).cy; }

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  // Returns before Changing, so an absent or empty graphic raises no events.
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState({csHandleValid});
  Graphic->Draw(this, TRect(X, Y, X + Graphic->Width(), Y + Graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  // Unlike Draw, an empty graphic is passed on, and both events are raised.
  if (!Graphic) return;
  Changing();
  RequiredState({csHandleValid});
  Graphic->Draw(this, Rect);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  Changing();
  // Font and brush are needed because GDI uses the text and background colours when it copies a
  // monochrome source to a colour DC.
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  HDC src = Canvas->Handle();
  StretchBlt(FHandle, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), src, Source.Left, Source.Top,
             Source.Width(), Source.Height(), static_cast<DWORD>(CopyMode));
  Changed();
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  // A 32-bit copy of the source rectangle with Color replaced by the brush.
  TBitmap work;
  work.SetPixelFormat(pf32bit);
  work.SetSize(Source.Width(), Source.Height());
  if (work.Empty()) return;
  BitBlt(work.Canvas()->Handle(), 0, 0, Source.Width(), Source.Height(), Bitmap->Canvas()->Handle(), Source.Left,
         Source.Top, SRCCOPY);
  // GDI may batch calls, so the copy must be finished before the pixels are read directly through
  // ScanLine.
  GdiFlush();
  COLORREF key = static_cast<COLORREF>(ColorToRGB(Color));
  COLORREF fill = static_cast<COLORREF>(ColorToRGB(FBrush->Color()));
  // A COLORREF keeps red in the low byte, while a 32-bit bitmap pixel keeps blue there, so the two
  // are swapped: red 0x0000FF becomes 0xFF0000.
  uint32_t keyBGR = GetBValue(key) | (GetGValue(key) << 8) | (GetRValue(key) << 16);
  uint32_t fillBGR = GetBValue(fill) | (GetGValue(fill) << 8) | (GetRValue(fill) << 16);
  // The match is exact apart from the top byte, which is ignored. Only the brush's colour is used
  // for the replacement, not its hatch or bitmap.
  for (int32_t y = 0; y < work.Height(); ++y) {
    auto* row = static_cast<uint32_t*>(work.ScanLine(y));
    for (int32_t x = 0; x < work.Width(); ++x)
      if ((row[x] & 0xFFFFFFu) == keyBGR) row[x] = fillBGR;
  }
  Changing();
  RequiredState({csHandleValid});
  StretchBlt(FHandle, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), work.Canvas()->Handle(), 0, 0,
             Source.Width(), Source.Height(), static_cast<DWORD>(CopyMode));
  Changed();
}

TColor TCanvas::Pixels(int32_t X, int32_t Y) {
  RequiredState({csHandleValid});
  // Outside the clipping area GetPixel returns CLR_INVALID, which is passed on as a TColor, not
  // reported as an error.
  return static_cast<TColor>(GetPixel(FHandle, X, Y));
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Value) {
  Changing();
  RequiredState({csHandleValid, csPenValid});
  SetPixel(FHandle, X, Y, static_cast<COLORREF>(ColorToRGB(Value)));
  Changed();
}

TRect TCanvas::ClipRect() {
  RequiredState({csHandleValid});
  RECT r;
  GetClipBox(FHandle, &r);
  return r;
}

void TCanvas::Lock() {
  FLock.lock();
  // The count changes only while FLock is held, which is why Unlock lowers it before releasing.
  ++FLockCount;
}

bool TCanvas::TryLock() {
  if (!FLock.try_lock()) return false;
  ++FLockCount;
  return true;
}

void TCanvas::Unlock() {
  --FLockCount;
  FLock.unlock();
}

// Makes the next drawing call reselect the font, pen and brush and reapply their colours and
// modes, which helps after other code has changed the DC directly.
void TCanvas::Refresh() { DeselectHandles(); }
