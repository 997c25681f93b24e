// TControl: geometry, constraints, anchors, visibility, appearance, mouse
// messages and events; TSizeConstraints; TControlCanvas.
#include <algorithm>
#include <set>

#include "platform/rtl/Math.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/winapi/WinGdi.h"

// Implements the behaviour shared by windowed and windowless controls: geometry, inherited
// appearance, mouse input and device contexts for drawing. Bounds changes go through SetBounds,
// where CheckNewSize settles the size before the fields change, followed by repainting and a
// request to the parent to realign. Many property setters store their value and then Perform a CM_
// message, so WndProc is where the reaction happens and where derived classes can join in. A
// windowless control has no window of its own, so it borrows its parent's for capture,
// invalidation and drawing. The capture control and the list of canvases holding a device context
// are shared by the whole process.
void (*ControlExceptionHandler)(TObject* Sender) = nullptr;

namespace controls_control {

// Non-owning. It can name a windowless control, in which case the system capture is held by the
// parent's window; the destructor of TControl clears it.
TControl* g_captureControl = nullptr;
// Holds the canvases that currently own a device context obtained with GetDC; CreateHandle adds
// them and FreeHandle removes them. The function-local static is built on first use, so it does
// not depend on initialisation order between source files.
std::set<TControlCanvas*>& CanvasList() {
  static std::set<TControlCanvas*> list;
  return list;
}

}  // namespace controls_control


// The stored pointer is checked against the system on each call and dropped once the window that
// should hold the capture no longer does.
TControl* GetCaptureControl() {
  if (controls_control::g_captureControl) {
    // The capture window may have been taken away by the window layer.
    HWND cap = GetCapture();
    TWinControl* owner = dynamic_cast<TWinControl*>(controls_control::g_captureControl);
    if (!owner) owner = controls_control::g_captureControl->Parent();
    if (!owner || !owner->HandleAllocated() || owner->Handle() != cap) controls_control::g_captureControl = nullptr;
  }
  return controls_control::g_captureControl;
}

void SetCaptureControl(TControl* Control) {
  // The old capture is given up before the new control is examined, so passing null, or a
  // windowless control without a parent, simply ends the capture.
  ReleaseCapture();
  controls_control::g_captureControl = nullptr;
  if (!Control) return;
  TWinControl* w = dynamic_cast<TWinControl*>(Control);
  if (!w) w = Control->Parent();
  if (!w) return;
  controls_control::g_captureControl = Control;
  SetCapture(w->Handle());
}

// ---------------------------------------------------------------------------
// TSizeConstraints

void TSizeConstraints::SetMaxHeight(int32_t Value) {
  if (Value == FMaxHeight) return;
  FMaxHeight = std::max(0, Value);
  // Zero means no limit, so it never drags the minimum along. Otherwise the value set last wins:
  // with a minimum of 100, setting a maximum of 50 lowers the minimum to 50 too.
  if (FMaxHeight > 0 && FMaxHeight < FMinHeight) FMinHeight = FMaxHeight;
  Change();
}
void TSizeConstraints::SetMaxWidth(int32_t Value) {
  if (Value == FMaxWidth) return;
  FMaxWidth = std::max(0, Value);
  if (FMaxWidth > 0 && FMaxWidth < FMinWidth) FMinWidth = FMaxWidth;
  Change();
}
void TSizeConstraints::SetMinHeight(int32_t Value) {
  if (Value == FMinHeight) return;
  FMinHeight = std::max(0, Value);
  // The mirror case: with a maximum of 50, setting a minimum of 80 raises the maximum to 80, which
  // keeps minimum <= maximum whenever a maximum is set.
  if (FMaxHeight > 0 && FMinHeight > FMaxHeight) FMaxHeight = FMinHeight;
  Change();
}
void TSizeConstraints::SetMinWidth(int32_t Value) {
  if (Value == FMinWidth) return;
  FMinWidth = std::max(0, Value);
  if (FMaxWidth > 0 && FMinWidth > FMaxWidth) FMaxWidth = FMinWidth;
  Change();
}
// Copies the fields directly instead of through the setters, so the control is resized once, after
// the four limits are in place, and not against a half-copied set.
void TSizeConstraints::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TSizeConstraints*>(Source);
  if (!s) return TPersistent::Assign(Source);
  FMinHeight = s->FMinHeight;
  FMaxHeight = s->FMaxHeight;
  FMinWidth = s->FMinWidth;
  FMaxWidth = s->FMaxWidth;
  Change();
}
void TSizeConstraints::Change() {
  // Passing the current bounds back looks idle, but SetBounds runs CheckNewSize, which clamps the
  // size to the new limits.
  if (FControl) FControl->SetBounds(FControl->Left(), FControl->Top(), FControl->Width(), FControl->Height());
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------
// TControlCanvas

TControlCanvas::~TControlCanvas() { FreeHandle(); }

// A windowed control draws on its own window's context. A windowless one takes its parent's,
// shifted and clipped so that (0, 0) is its own corner and drawing stays inside its bounds.
// Without a window the canvas is left without a handle.
void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  TWinControl* w = dynamic_cast<TWinControl*>(FControl);
  HWND h{};
  POINT origin{0, 0};
  if (w) {
    h = w->Handle();
  } else if (FControl->Parent()) {
    h = FControl->Parent()->Handle();
    origin = POINT{FControl->Left(), FControl->Top()};
  }
  if (!h) return;
  HDC dc = GetDC(h);
  if (!dc) return;
  if (!w) {
    // The origin has to move first, because IntersectClipRect takes logical coordinates: the
    // rectangle from (0, 0) to the control's size then lands on the control and not on the
    // parent's corner.
    OffsetViewportOrgEx(dc, origin.X, origin.Y, nullptr);
    IntersectClipRect(dc, 0, 0, FControl->Width(), FControl->Height());
  }
  FDeviceContext = dc;
  FWindowHandle = h;
  controls_control::CanvasList().insert(this);
  SetHandle(dc);
}

void TControlCanvas::FreeHandle() {
  // FDeviceContext is set just for contexts that came from GetDC, so a context lent through
  // PaintOn is not released here.
  if (!FDeviceContext) return;
  Lock();
  SetHandle(nullptr);
  ReleaseDC(FWindowHandle, FDeviceContext);
  FDeviceContext = nullptr;
  FWindowHandle = nullptr;
  controls_control::CanvasList().erase(this);
  Unlock();
}

void FreeDeviceContexts() {
  // Works on a copy, since FreeHandle erases from the set and would invalidate an iterator running
  // over it. Canvases with a lock count above zero are in use and keep their context.
  std::vector<TControlCanvas*> list(controls_control::CanvasList().begin(), controls_control::CanvasList().end());
  for (TControlCanvas* c : list)
    if (c->LockCount() == 0) c->FreeHandle();
}

// ---------------------------------------------------------------------------
// Shortcuts and shift states

TShortCut ShortCut(WORD Key, TShiftState Shift) {
  // The key must fit in the low byte, which is the part ShortCutToKey reads back; a larger code
  // yields 0, meaning no shortcut.
  if (Key & 0xFF00) return 0;
  TShortCut s = TShortCut(Key);
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

void ShortCutToKey(TShortCut S, WORD& Key, TShiftState& Shift) {
  Key = WORD(S & 0xFF);
  Shift = TShiftState();
  if (S & scShift) Shift.Include(ssShift);
  if (S & scCtrl) Shift.Include(ssCtrl);
  if (S & scAlt) Shift.Include(ssAlt);
}

namespace controls_control {

struct KeyName {
  WORD Key;
  const char* Name;
};
// Serves both directions: ShortCutToText prints these names and TextToShortCut finds them again
// through KeyToText, so a changed name also changes which texts are understood.
const KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"}, {VK_TAB, "Tab"},     {VK_ESCAPE, "Esc"},  {VK_RETURN, "Enter"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},  {VK_END, "End"},     {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},  {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
};

// Returns an empty string for a key without a name, which both callers take as "not usable in a
// shortcut". Function keys are computed: VK_F1 + 4 gives "F5".
std::string KeyToText(WORD key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
  if (key >= VK_F1 && key <= VK_F12) {
    std::string name = "F";
    name += std::to_string(key - VK_F1 + 1);
    return name;
  }
  for (const KeyName& k : kKeyNames)
    if (k.Key == key) return k.Name;
  return std::string();
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace controls_control

std::string ShortCutToText(TShortCut S) {
  std::string name = controls_control::KeyToText(WORD(S & 0xFF));
  // A key without a name makes the whole text empty, so modifiers are never shown on their own.
  if (name.empty()) return std::string();
  std::string r;
  if (S & scShift) r += "Shift+";
  if (S & scCtrl) r += "Ctrl+";
  if (S & scAlt) r += "Alt+";
  return r + name;
}

// Strips modifier prefixes in any order and case until a pass finds none, then searches the key
// codes for one whose name equals the rest. For "ctrl+shift+f5" the first pass removes "ctrl+",
// the second "shift+", the third finds nothing, and "f5" matches VK_F5. Unknown text gives 0.
TShortCut TextToShortCut(const std::string& Text) {
  std::string rest = Text;
  TShortCut mods = 0;
  for (;;) {
    bool found = false;
    for (auto [prefix, bit] : {std::pair<const char*, TShortCut>{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}}) {
      std::string p = prefix;
      // The strict comparison demands something after the prefix: a bare "Ctrl+" is not stripped,
      // matches no key name and ends as 0.
      if (rest.size() > p.size() && controls_control::EqualNoCase(rest.substr(0, p.size()), p)) {
        mods |= bit;
        rest = rest.substr(p.size());
        found = true;
      }
    }
    if (!found) break;
  }
  for (WORD key = 1; key < 256; ++key) {
    std::string name = controls_control::KeyToText(key);
    if (!name.empty() && controls_control::EqualNoCase(name, rest)) return TShortCut(key | mods);
  }
  return 0;
}

TShiftState KeysToShiftState(WPARAM Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s.Include(ssShift);
  if (Keys & MK_CONTROL) s.Include(ssCtrl);
  if (Keys & MK_LBUTTON) s.Include(ssLeft);
  if (Keys & MK_RBUTTON) s.Include(ssRight);
  if (Keys & MK_MBUTTON) s.Include(ssMiddle);
  // The MK_ flags of a mouse message have no bit for Alt, so it is read from the keyboard; a
  // negative GetKeyState result means the key is down.
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  // Bit 29 of a key message's LParam is the context code, set while Alt is held, so Alt comes from
  // the message itself and not from GetKeyState.
  if (uint32_t(KeyData) & (1u << 29)) s.Include(ssAlt);
  return s;
}

TShiftState GetShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  if (GetKeyState(VK_LBUTTON) < 0) s.Include(ssLeft);
  if (GetKeyState(VK_RBUTTON) < 0) s.Include(ssRight);
  if (GetKeyState(VK_MBUTTON) < 0) s.Include(ssMiddle);
  return s;
}

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  FConstraints = std::make_unique<TSizeConstraints>(this);
  FFont = std::make_unique<TFont>();
  // Catches edits made directly on the font object too, so they end ParentFont and announce
  // CM_FONTCHANGED just as SetFont does.
  FFont->OnChange = [this](TObject* Sender) { FontChanged(Sender); };
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
}

TControl::~TControl() {
  // Detaches the control from what may still point at it: the capture global, the parent's list,
  // the popup menu's notification list and the font's callback, which holds a raw this.
  if (controls_control::g_captureControl == this) {
    controls_control::g_captureControl = nullptr;
  }
  if (FParent) FParent->RemoveControl(this);
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FFont->OnChange = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  // Walks up from the new parent to refuse a cycle, which would make the loops that follow
  // Parent() endless. It runs before anything changes, so a throw leaves the control where it was.
  for (TWinControl* p = AParent; p; p = p->Parent())
    if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) {
    AParent->InsertControl(this);
    if (FParentColor) FColor = AParent->Color();
    if (FParentFont) {
      // The callback is silenced during the copy because FontChanged would clear FParentFont and
      // so cut the very link being followed.
      auto keep = FFont->OnChange;
      FFont->OnChange = nullptr;
      FFont->Assign(AParent->Font());
      FFont->OnChange = keep;
    }
    if (FParentShowHint) FShowHint = AParent->ShowHint();
    // The anchor baseline must be taken again here, as it records the size of the parent's client
    // area.
    UpdateAnchorRules();
    Invalidate();
    RequestAlign();
  }
}

// Settles a requested size in a fixed order: CanResize may veto or alter it, auto sizing may
// replace it, and the constraints have the last word. Returns false on a veto, and SetBounds then
// changes nothing, not even the position.
bool TControl::CheckNewSize(int32_t& NewWidth, int32_t& NewHeight) {
  NewWidth = std::max(0, NewWidth);
  NewHeight = std::max(0, NewHeight);
  int32_t w = NewWidth, h = NewHeight;
  if ((w != FWidth || h != FHeight) && !CanResize(w, h)) return false;
  if (FAutoSize) {
    int32_t aw = w, ah = h;
    if (CanAutoSize(aw, ah)) {
      w = aw;
      h = ah;
    }
  }
  // Local copies let an OnConstrainedResize handler adjust the limits for this one call without
  // altering the stored constraints.
  int32_t minW = FConstraints->MinWidth(), minH = FConstraints->MinHeight();
  int32_t maxW = FConstraints->MaxWidth(), maxH = FConstraints->MaxHeight();
  ConstrainedResize(minW, minH, maxW, maxH);
  if (maxW > 0 && w > maxW) w = maxW;
  // The minimum is applied after the maximum and so wins if a handler makes them conflict: width
  // 80 with maximum 50 and minimum 100 goes to 50, then to 100.
  if (minW > 0 && w < minW) w = minW;
  if (maxH > 0 && h > maxH) h = maxH;
  if (minH > 0 && h < minH) h = minH;
  NewWidth = std::max(0, w);
  NewHeight = std::max(0, h);
  return true;
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (!CheckNewSize(AWidth, AHeight)) return;
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  // Must precede the assignments: InvalidateControl uses the current bounds, so this marks the
  // area a windowless control is leaving. BoundsChanged marks the new one afterwards.
  if (!dynamic_cast<TWinControl*>(this)) InvalidateControl(FVisible, false);
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // An ordinary move sets a new anchor baseline. While FAnchoring is set the old one is kept, so
  // the original distances are not replaced by adjusted ones.
  if (!FAnchoring) UpdateAnchorRules();
  BoundsChanged(sized);
  RequestAlign();
}

void TControl::BoundsChanged(bool Sized) {
  Invalidate();
  // Resize events are held back while the component is still loading.
  if (Sized && !ComponentState().Contains(csLoading)) Resize();
}

TRect TControl::ClientRect() { return TRect(0, 0, FWidth, FHeight); }

void TControl::SetClientWidth(int32_t Value) {
  // Keeps the difference between outer and client width: at width 200 with a client width of 180,
  // asking for 100 sets the width to 120.
  SetWidth(FWidth - ClientWidth() + Value);
}

void TControl::SetClientHeight(int32_t Value) {
  SetHeight(FHeight - ClientHeight() + Value);
}

void TControl::SetClientSize(TPoint Value) {
  TRect c = ClientRect();
  // Both dimensions go into one SetBounds call, so the control is checked and realigned once.
  SetBounds(FLeft, FTop, FWidth - c.Right + Value.X, FHeight - c.Bottom + Value.Y);
}

TPoint TControl::GetClientOriginInParent() { return TPoint(FLeft, FTop); }

// Adds up offsets recursively through the parents. A control without a parent ends the recursion
// with its own Left and Top, taken as screen coordinates.
TPoint TControl::ClientOrigin() {
  if (!FParent) return TPoint(FLeft, FTop);
  TPoint p = FParent->ClientOrigin();
  return TPoint(p.X + FLeft, p.Y + FTop);
}

TPoint TControl::ClientToScreen(TPoint P) {
  TPoint o = ClientOrigin();
  return TPoint(P.X + o.X, P.Y + o.Y);
}

TPoint TControl::ScreenToClient(TPoint P) {
  TPoint o = ClientOrigin();
  return TPoint(P.X - o.X, P.Y - o.Y);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  TAlign old = FAlign;
  FAlign = Value;
  // On leaving an alignment the anchors start from the bounds the control has now, not from those
  // it had before it was aligned.
  if (old != alNone && Value == alNone) UpdateAnchorRules();
  RequestAlign();
}

void TControl::SetAnchors(TAnchors Value) {
  if (Value == FAnchors) return;
  FAnchors = Value;
  UpdateAnchorRules();
}

// Stores the control's bounds together with the parent's client size at the same moment. The two
// belong together, as anchoring depends on how far the parent has changed since the bounds were
// recorded.
void TControl::UpdateAnchorRules() {
  FAnchorOrigin = BoundsRect();
  if (FParent) {
    TRect c = FParent->ClientRect();
    FOriginalParentSize = TPoint(c.Right, c.Bottom);
  } else {
    FOriginalParentSize = TPoint(0, 0);
  }
}

void TControl::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  if (Value) AdjustSize();
}

// A plain control has no palette of its own to realise.
bool TControl::PaletteChanged(bool) { return false; }

void TControl::AdjustSize() {
  // Resubmits the current size so that CheckNewSize can apply auto sizing; while loading this is
  // skipped.
  if (!ComponentState().Contains(csLoading)) SetBounds(FLeft, FTop, FWidth, FHeight);
}

bool TControl::CanResize(int32_t& NewWidth, int32_t& NewHeight) {
  bool r = true;
  if (OnCanResize) OnCanResize(this, NewWidth, NewHeight, r);
  return r;
}

bool TControl::CanAutoSize(int32_t&, int32_t&) { return true; }

void TControl::ConstrainedResize(int32_t& MinWidth, int32_t& MinHeight, int32_t& MaxWidth, int32_t& MaxHeight) {
  if (OnConstrainedResize) OnConstrainedResize(this, MinWidth, MinHeight, MaxWidth, MaxHeight);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::RequestAlign() {
  if (FParent) FParent->AlignControl(this);
}

void TControl::ChangeScale(int32_t M, int32_t D) {
  if (M == D || D == 0) return;
  // MulDiv forms the product in 64 bits and rounds to nearest: scaling by 120/96 turns a width of
  // 100 into 125 and a left of 10 into 13. A zero divisor was refused above.
  SetBounds(MulDiv(FLeft, M, D), MulDiv(FTop, M, D), MulDiv(FWidth, M, D), MulDiv(FHeight, M, D));
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  VisibleChanging();
  // Invalidates with visibility forced to true while the old flag still stands. When hiding, the
  // Invalidate triggered by CM_VISIBLECHANGED sees FVisible as false and does nothing, so without
  // this the image would stay on the parent.
  if (!dynamic_cast<TWinControl*>(this)) InvalidateControl(true, false);
  FVisible = Value;
  Perform(CM_VISIBLECHANGED, Value ? 1 : 0, 0);
  RequestAlign();
}

void TControl::Show() {
  if (FParent) FParent->ShowControl(this);
  SetVisible(true);
}

bool TControl::IsVisibleOnScreen() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FVisible) return false;
  return true;
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor Value) {
  // Setting the same colour still goes through while the colour is inherited, because the
  // assignment also has to end ParentColor.
  if (Value == FColor && !FParentColor) return;
  FColor = Value;
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  if (Value && FParent) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetFont(TFont* Value) { FFont->Assign(Value); }

// Runs on a change of the font object and marks the font as the control's own; code that copies
// the parent's font must therefore silence OnChange first.
void TControl::FontChanged(TObject*) {
  FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value) {
  if (Value == FParentFont) return;
  FParentFont = Value;
  // The copying itself is done in WndProc, so switching inheritance on and a change announced by
  // the parent share one path.
  if (Value && FParent) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated()) SetWindowText(w->Handle(), Value);
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool Value) {
  FShowHint = Value;
  FParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  if (Value && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* Value) {
  if (Value == FPopupMenu) return;
  // Registration is moved from the old menu to the new one, so that Notification clears FPopupMenu
  // when the current menu is destroyed and no dangling pointer remains.
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = Value;
  if (Value) Value->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::Loaded() {
  TComponent::Loaded();
  // Loading has finished, so the baseline is taken from the final bounds and not from values seen
  // halfway.
  UpdateAnchorRules();
  RequestAlign();
}

void TControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  if (!FParent || !FParent->HandleAllocated() || !IsVisible) return;
  RECT r = BoundsRect();
  // The rectangle is in the parent's client coordinates, as the parent's window shows this
  // control. An opaque control covers its whole area, so erasing the background is skipped, which
  // avoids flicker.
  InvalidateRect(FParent->Handle(), &r, IsOpaque ? FALSE : TRUE);
}

void TControl::Invalidate() { InvalidateControl(FVisible, ControlStyle.Contains(csOpaque)); }

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// The end of the parent's FControls is the top of the order and the start is the bottom, so moving
// the pointer within the list is what changes the stacking.
void TControl::SetZOrder(bool TopMost) {
  if (!FParent) return;
  auto& list = FParent->FControls;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  if (TopMost)
    list.push_back(this);
  else
    list.insert(list.begin(), this);
  Invalidate();
}

void TControl::BringToFront() { SetZOrder(true); }
void TControl::SendToBack() { SetZOrder(false); }

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool Value) {
  // Also keeps a control that lacks the capture from releasing one held by another control.
  if (MouseCapture() == Value) return;
  if (Value)
    SetCaptureControl(this);
  else
    SetCaptureControl(nullptr);
}

// Calls WndProc directly, bypassing the message queue, so the effects are complete and the result
// is known on return.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  WndProc(m);
  return m.Result;
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  // The general handler comes first; if it leaves the event unhandled, the sign of the delta picks
  // the up or down handler. A delta of zero reaches neither.
  if (!handled) {
    if (WheelDelta < 0)
      handled = DoMouseWheelDown(Shift, MousePos);
    else if (WheelDelta > 0)
      handled = DoMouseWheelUp(Shift, MousePos);
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

// Turns a mouse message into events. A click is a left press that sets csClicked and a release
// that finds it still set with the pointer inside the client area.
void TControl::WMMouse(TMessage& Message) {
  int32_t x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
  TShiftState shift = KeysToShiftState(Message.WParam);
  UINT msg = Message.Msg;
  bool isDouble = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
  if (isDouble && !ControlStyle.Contains(csDoubleClicks)) {
    // For each button the double-click code is the press code plus 2: WM_LBUTTONDBLCLK 0x203
    // becomes WM_LBUTTONDOWN 0x201.
    msg -= 2;  // a control without double clicks sees a second press
    isDouble = false;
  }
  // Expects a press code; callers convert release and double-click codes first.
  auto button = [&](UINT base) {
    return base == WM_LBUTTONDOWN ? mbLeft : base == WM_RBUTTONDOWN ? mbRight : mbMiddle;
  };
  switch (msg) {
    case WM_MOUSEMOVE: MouseMove(shift, x, y); break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      UINT base = isDouble ? msg - 2 : msg;
      if (base == WM_LBUTTONDOWN) {
        // Capturing on the press ensures the release arrives even if the pointer has left the
        // control by then.
        if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
        if (ControlStyle.Contains(csClickEvents)) {
          // The second press of a double click calls DblClick without setting csClicked, so its
          // release does not add another Click.
          if (isDouble)
            DblClick();
          else
            ControlState.Include(csClicked);
        }
      }
      if (isDouble) shift.Include(ssDouble);
      MouseDown(button(base), shift, x, y);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      if (msg == WM_LBUTTONUP) {
        // The capture and csClicked are both cleared before Click runs, so a handler that opens a
        // window or pumps messages does not work with a click still pending.
        if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
        if (ControlState.Contains(csClicked)) {
          ControlState.Exclude(csClicked);
          TRect c = ClientRect();
          // Right and bottom are exclusive: in a control 75 wide, x = 74 counts as inside and x =
          // 75 does not. A release outside produces no Click but still a MouseUp.
          if (x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom) Click();
        }
      }
      // A release code is the press code plus 1, so subtracting 1 gives the lambda the form it
      // expects.
      MouseUp(button(msg - 1), shift, x, y);
      break;
    }
    default: break;
  }
}

void TControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      // A disabled control ignores buttons but still processes movement.
      if (!FEnabled && Message.Msg != WM_MOUSEMOVE) return;
      WMMouse(Message);
      // The system sends WM_CONTEXTMENU to windows, so a windowless control has to raise it
      // itself, converting the point to the screen coordinates that message carries.
      if (Message.Msg == WM_RBUTTONUP && !dynamic_cast<TWinControl*>(this)) {
        // A graphic control's context menu: at the release point.
        TPoint p = ClientToScreen(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)));
        Perform(WM_CONTEXTMENU, 0, MAKELPARAM(p.X, p.Y));
      }
      return;
    case WM_CONTEXTMENU: {
      // A nonzero result means the request was already answered, and no second menu is opened.
      if (Message.Result) return;
      TPoint pt(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
      // The point (-1, -1) marks a request from the keyboard. It is handed to DoContextPopup
      // unconverted, and the menu then opens at the control's top left corner.
      bool invalid = pt.X == -1 && pt.Y == -1;
      TPoint local = invalid ? TPoint(-1, -1) : ScreenToClient(pt);
      bool handled = false;
      DoContextPopup(local, handled);
      Message.Result = handled ? 1 : 0;
      if (handled) return;
      if (FPopupMenu && FPopupMenu->AutoPopup) {
        FPopupMenu->PopupComponent = this;
        if (invalid) pt = ClientToScreen(TPoint(0, 0));
        FPopupMenu->Popup(pt.X, pt.Y);
        Message.Result = 1;
        return;
      }
      DefaultHandler(Message);
      return;
    }
    case CM_VISIBLECHANGED:
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      Invalidate();
      break;
    case CM_PARENTCOLORCHANGED:
      if (FParentColor && FParent) {
        // The inherited value is stored directly, since SetColor would clear FParentColor; the
        // nested CM_COLORCHANGED then does the repainting.
        FColor = FParent->Color();
        Perform(CM_COLORCHANGED, 0, 0);
      }
      break;
    case CM_PARENTFONTCHANGED:
      if (FParentFont && FParent) {
        auto keep = FFont->OnChange;
        FFont->OnChange = nullptr;
        FFont->Assign(FParent->Font());
        FFont->OnChange = keep;
        // With the callback silenced during the copy, the change has to be announced by hand.
        Perform(CM_FONTCHANGED, 0, 0);
      }
      break;
    case CM_PARENTSHOWHINTCHANGED:
      if (FParentShowHint && FParent) FShowHint = FParent->ShowHint();
      break;
    case CM_MOUSEENTER: FMouseInControl = true; break;
    case CM_MOUSELEAVE: FMouseInControl = false; break;
    case WM_CANCELMODE:
    case CM_CANCELMODE:
      // Forgets a press in progress, so a later release does not count as a click.
      ControlState.Exclude(csClicked);
      break;
    default: break;
  }
  DefaultHandler(Message);
}

// ---------------------------------------------------------------------------

TCustomForm* GetParentForm(TControl* Control) {
  while (Control && Control->Parent()) Control = Control->Parent();
  // The climb ends at the topmost control; the result is null if that is not a form or if Control
  // was null.
  return dynamic_cast<TCustomForm*>(Control);
}

// The window at the point may not belong to a TWinControl, so the search climbs the native parents
// until one does, or returns null.
TWinControl* FindVCLWindow(TPoint Pos) {
  HWND h = WindowFromPoint(Pos);
  while (h) {
    if (TWinControl* c = TWinControl::FindControl(h)) return c;
    h = GetParent(h);
  }
  return nullptr;
}

TControl* FindDragTarget(TPoint Pos, bool AllowDisabled) {
  TWinControl* w = FindVCLWindow(Pos);
  if (!w) return nullptr;
  TControl* c = w->ControlAtPos(w->ScreenToClient(Pos), AllowDisabled);
  // Prefers the child found at the point and falls back to the window itself, so the result is
  // null just when no window was found.
  return c ? c : w;
}
