/*
 * Draws scroll-bar-like controls and turns presses, drags, wheel turns and timer ticks into a
 * clamped position. A left press stores its zone in FDragZone: 0 nothing, 1 and 2 the arrow
 * buttons, 3 the handle, 4 and 5 the track before and after the handle. MouseDown runs the timer
 * handler once directly and the timer then repeats it, while a handle drag goes through MouseMove.
 * Both paths end in SetPosition, which clamps, repaints and fires the change events, with
 * FGenChange raised to mark the change as the user's. Painting and hit testing share the same
 * handle geometry, so they agree.
 */
#include "gfx32/Gfx32_RangeBars.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Math.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/winapi/WinGdi.h"

// System colours are resolved to RGB first, since their raw values hold no usable channels. Each
// channel is then clamped by itself: 240 shifted by 48 gives 255 and does not carry into the next
// channel.
TColor ShiftColor(TColor C, int32_t D) {
  const uint32_t rgb = uint32_t(ColorToRGB(C));
  auto ch = [&](int s) { return uint32_t(std::clamp(int32_t((rgb >> s) & 0xFF) + D, 0, 255)) << s; };
  return TColor(ch(0) | ch(8) | ch(16));
}

// W is the weight of C1 out of 255, so 255 gives C1 and 0 gives C2. Division truncates: channels
// 255 and 0 mixed at 127 give 127.
TColor MixColors(TColor C1, TColor C2, int32_t W) {
  W = std::clamp(W, 0, 255);
  const uint32_t a = uint32_t(ColorToRGB(C1)), b = uint32_t(ColorToRGB(C2));
  auto ch = [&](int s) {
    const int32_t x = int32_t((a >> s) & 0xFF), y = int32_t((b >> s) & 0xFF);
    return uint32_t((W * x + (255 - W) * y) / 255) << s;
  };
  return TColor(ch(0) | ch(8) | ch(16));
}

namespace gfx32_rangebars_cpp {
// Frame3D shrinks R by one pixel on each side, and R is passed by reference so that calls can be
// stacked to draw nested edges. Outline, in contrast, leaves its rectangle alone and the brush set
// to C.
void Frame(TCanvas* Canvas, TRect& R, TColor Top, TColor Bottom) { Frame3D(Canvas, R, Top, Bottom, 1); }
void Outline(TCanvas* Canvas, const TRect& R, TColor C) {
  Canvas->Brush()->SetColor(C);
  Canvas->FrameRect(R);
}
}  // namespace gfx32_rangebars_cpp

// R is a copy, so the shrinking done here stays inside. A raised handle loses two pixels per side
// to its frames, a pushed one loses a single pixel to its outline before the face is filled.
void DrawBarHandle(TCanvas* Canvas, TRect R, bool Horz, bool Pushed, bool ShowGrip, TColor HandleColor) {
  using namespace gfx32_rangebars_cpp;
  const TColor Hi = ShiftColor(HandleColor, 48), Lo = ShiftColor(HandleColor, -32);
  if (Pushed) {
    Outline(Canvas, R, ShiftColor(Lo, -30));
    R = TRect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  } else {
    Frame(Canvas, R, clWindowFrame, clWindowFrame);
    Frame(Canvas, R, Hi, ShiftColor(Lo, -32));
  }
  Canvas->Brush()->SetColor(HandleColor);
  Canvas->FillRect(R);
  // Shrinks by the pixel the pushed branch did not use, then shifts by one right and down, so the
  // grip appears to sink with the handle. From the original rectangle, Left ends at +3 and Right
  // at -1, against +2 and -2 when raised.
  if (Pushed) R = TRect(R.Left + 1 + 1, R.Top + 1 + 1, R.Right - 1 + 1, R.Bottom - 1 + 1);
  if (!ShowGrip) return;
  // The grip is a row of ridges two pixels wide, placed three apart to leave a one-pixel gap.
  // Around a centre of 50 the long form covers 45-47, 48-50, 51-53 and 54-56 (right edges
  // exclusive); handles of 10 pixels or less get the two middle ridges.
  const int32_t Len = Horz ? R.Right - R.Left : R.Bottom - R.Top;
  static const int32_t Long[] = {-4, -1, 2, 5};
  static const int32_t Short[] = {-1, 2};
  const int32_t* Offs = Len > 10 ? Long : Short;
  const int32_t N = Len > 10 ? 4 : 2;
  for (int32_t i = 0; i < N; ++i) {
    TRect G;
    if (Horz) {
      const int32_t C = (R.Left + R.Right) / 2 + Offs[i];
      G = TRect(C - 1, R.Top + 1, C + 1, R.Bottom - 1);
    } else {
      const int32_t C = (R.Top + R.Bottom) / 2 + Offs[i];
      G = TRect(R.Left + 1, C - 1, R.Right - 1, C + 1);
    }
    Frame(Canvas, G, Hi, Lo);
  }
}

// ---------------------------------------------------------------------------
// TArrowBar

TArrowBar::TArrowBar(TComponent* AOwner) : TCustomControl(AOwner) {
  // The pattern bitmap has to exist before SetColor, because the colour change comes back through
  // WndProc and redraws it. The timer starts disabled and is owned by this control.
  ControlStyle = ControlStyle - csAcceptsControls - csDoubleClicks;
  DoubleBuffered = true;
  SetBounds(Left(), Top(), 100, 16);
  FGlyphMax = std::make_unique<TBitmap>();
  FGlyphMin = std::make_unique<TBitmap>();
  FPattern = std::make_unique<TBitmap>();
  FPattern->SetSize(8, 8);
  SetColor(clBtnShadow);
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this](TObject* S) { TimerHandler(S); };
  UpdateBackgroundPattern();
}

// The timer is released by its owner in the base destructor, later than this body. Its handler
// captures this, so it is detached and stopped first; otherwise a tick could reach a
// half-destroyed bar.
TArrowBar::~TArrowBar() {
  FTimer->OnTimer = nullptr;
  FTimer->SetEnabled(false);
}

// The background is cached in FPattern, so the pattern is rebuilt before the repaint that uses it.
void TArrowBar::SetBackgnd(TRBBackgnd Value) {
  if (Value == FBackgnd) return;
  FBackgnd = Value;
  UpdateBackgroundPattern();
  Invalidate();
}
void TArrowBar::SetBorderStyle(TBorderStyle Value) {
  if (Value != FBorderStyle) { FBorderStyle = Value; Invalidate(); }
}
void TArrowBar::SetButtonSize(int32_t Value) {
  if (Value != FButtonSize) { FButtonSize = Value; Invalidate(); }
}
void TArrowBar::SetFramed(bool Value) {
  if (Value != FFramed) { FFramed = Value; Invalidate(); }
}
void TArrowBar::SetHandleColor(TColor Value) {
  if (Value != FHandleColor) { FHandleColor = Value; Invalidate(); }
}
void TArrowBar::SetShowArrows(bool Value) {
  if (Value != FShowArrows) { FShowArrows = Value; Invalidate(); }
}
void TArrowBar::SetShowHandleGrip(bool Value) {
  if (Value != FShowHandleGrip) { FShowHandleGrip = Value; Invalidate(); }
}
// Copies the picture into the bar's own bitmap, and sets transparency after Assign so it does not
// depend on the source. An empty glyph makes DoDrawButton fall back to the system arrow.
void TArrowBar::SetGlyphMax(TBitmap* Value) {
  FGlyphMax->Assign(Value);
  FGlyphMax->SetTransparent(true);
  Invalidate();
}
void TArrowBar::SetGlyphMin(TBitmap* Value) {
  FGlyphMin->Assign(Value);
  FGlyphMin->SetTransparent(true);
  Invalidate();
}
void TArrowBar::SetKind(TScrollBarKind Value) {
  if (Value == FKind) return;
  FKind = Value;
  // In the designer a change of direction also swaps the sides, so 100 x 16 becomes 16 x 100.
  // While loading this is skipped, as the stored bounds already fit the stored kind.
  if (ComponentState().Contains(csDesigning) && !ComponentState().Contains(csLoading))
    SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

// The cached pattern contains the control's colour, so a colour change must rebuild it; a change
// of the enabled state needs a repaint alone. The message still goes on to the base class in both
// cases.
void TArrowBar::WndProc(TMessage& Message) {
  if (Message.Msg == CM_COLORCHANGED) {
    UpdateBackgroundPattern();
    Invalidate();
  } else if (Message.Msg == CM_ENABLEDCHANGED) {
    Invalidate();
  }
  TCustomControl::WndProc(Message);
}

// Fills the 8 x 8 tile that Paint uses as a brush. In bgPattern, x ^ y is odd on alternate pixels,
// which gives a checkerboard: (2, 3) takes the face colour, (2, 2) the bar's own. The check at the
// top makes a call before the bitmap exists harmless.
void TArrowBar::UpdateBackgroundPattern() {
  if (!FPattern) return;
  TCanvas* C = FPattern->Canvas();
  const TColor Face = ColorToRGB(clBtnFace), Own = ColorToRGB(Color());
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      TColor P = Own;
      if (FBackgnd == bgMix)
        P = MixColors(clBtnFace, Color(), 127);
      else if (FBackgnd == bgPattern && ((x ^ y) & 1))
        P = Face;
      C->SetPixels(x, y, P);
    }
}

bool TArrowBar::DrawEnabled() { return Enabled(); }

// Returns the button length along the bar, 0 when arrows are hidden. An FButtonSize of 0 means
// automatic: the bar's thickness, at most 32. Buttons that would overlap are cut to half the
// length: a 100 x 16 bar with a border gives 14, but with an inner length of 20 it gives 10.
int32_t TArrowBar::GetButtonSize() {
  if (!FShowArrows) return 0;
  int32_t W = Width(), H = Height();
  if (FBorderStyle == bsSingle) { W -= 2; H -= 2; }
  const int32_t L = IsHorizontal() ? W : H, T = IsHorizontal() ? H : W;
  const int32_t B = FButtonSize ? FButtonSize : std::min(T, 32);
  return L < 2 * B ? L / 2 : B;
}

TRect TArrowBar::BorderlessClient() {
  TRect R(0, 0, Width(), Height());
  if (FBorderStyle == bsSingle) R = TRect(1, 1, Width() - 1, Height() - 1);
  return R;
}

// The space between the buttons, inside the border. Handle placement and dragging both measure
// against it, so it has to match the track that Paint draws.
TRect TArrowBar::GetTrackBoundary() {
  TRect R = BorderlessClient();
  const int32_t B = GetButtonSize();
  if (IsHorizontal()) {
    R.Left += B;
    R.Right -= B;
  } else {
    R.Top += B;
    R.Bottom -= B;
  }
  return R;
}

// Knows just the buttons; the derived bars extend it with the handle and track zones. With hidden
// arrows the button size is 0, neither comparison can hold inside the client area, and the result
// is 0.
int32_t TArrowBar::GetZone(int32_t X, int32_t Y) {
  TRect R = BorderlessClient();
  if (X < R.Left || X >= R.Right || Y < R.Top || Y >= R.Bottom) return 0;
  const int32_t B = GetButtonSize();
  const int32_t P = IsHorizontal() ? X : Y, S = IsHorizontal() ? R.Left : R.Top,
                E = IsHorizontal() ? R.Right : R.Bottom;
  if (P < S + B) return 1;
  if (P >= E - B) return 2;
  return 0;
}

// OnChange fires for changes from code and from the user alike, OnUserChange just while FGenChange
// is set. Input handlers must therefore clear the flag again right after SetPosition.
void TArrowBar::DoChange() {
  if (OnChange) OnChange(this);
  if (FGenChange && OnUserChange) OnUserChange(this);
}

void TArrowBar::DoDrawButton(TRect R, bool Pushed, TRBDirection Direction, bool AEnabled) {
  TCanvas* C = Canvas();
  TBitmap* Glyph = (Direction == drLeft || Direction == drDown) ? FGlyphMin.get() : FGlyphMax.get();
  if (Glyph->Empty()) {
    // Indexed by Direction, so the order here must match the order of the TRBDirection values.
    static const UINT Kinds[] = {DFCS_SCROLLLEFT, DFCS_SCROLLUP, DFCS_SCROLLRIGHT, DFCS_SCROLLDOWN};
    UINT State = Kinds[Direction];
    if (!AEnabled) State |= DFCS_INACTIVE;
    if (Pushed) State |= DFCS_PUSHED | DFCS_FLAT;
    RECT r = R;
    DrawFrameControl(C->Handle(), &r, DFC_SCROLL, State);
    return;
  }
  // The extra 1 rounds an odd leftover to the right for the Min glyph: a width of 7 in 0..16
  // starts at 5, where the other glyph would start at 4.
  int32_t X = (R.Left + R.Right - Glyph->Width() + (Glyph == FGlyphMin.get() ? 1 : 0)) / 2;
  int32_t Y = (R.Top + R.Bottom - Glyph->Height()) / 2;
  if (Pushed) {
    gfx32_rangebars_cpp::Outline(C, R, clBtnShadow);
    R = TRect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
    ++X;
    ++Y;
  } else {
    gfx32_rangebars_cpp::Frame(C, R, cl3DLight, cl3DDkShadow);
    gfx32_rangebars_cpp::Frame(C, R, clBtnHighlight, clBtnShadow);
  }
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(R);
  if (AEnabled) C->Draw(X, Y, Glyph);
}

// Works from the outside in: the border shrinks R, the buttons take the ends, and the rest becomes
// Track. The derived Paint methods call this first and draw the handle on top.
void TArrowBar::Paint() {
  TCanvas* C = Canvas();
  TRect R(0, 0, Width(), Height());
  if (FBorderStyle == bsSingle) {
    if (Ctl3D())
      gfx32_rangebars_cpp::Frame(C, R, clBtnShadow, clBtnHighlight);
    else
      gfx32_rangebars_cpp::Frame(C, R, clBlack, clBlack);
  }
  const int32_t B = GetButtonSize();
  const bool En = DrawEnabled();
  const TColor F = En ? clWindowFrame : clBtnShadow;
  if (FFramed) gfx32_rangebars_cpp::Outline(C, R, F);
  TRect B1 = R, B2 = R, Track = R;
  if (IsHorizontal()) {
    B1.Right = R.Left + B;
    B2.Left = R.Right - B;
    Track.Left += B;
    Track.Right -= B;
  } else {
    B1.Bottom = R.Top + B;
    B2.Top = R.Bottom - B;
    Track.Top += B;
    Track.Bottom -= B;
  }
  if (B > 0) {
    DoDrawButton(B1, FDragZone == 1, IsHorizontal() ? drLeft : drUp, En);
    DoDrawButton(B2, FDragZone == 2, IsHorizontal() ? drRight : drDown, En);
    if (FFramed) {
      gfx32_rangebars_cpp::Outline(C, B1, F);
      gfx32_rangebars_cpp::Outline(C, B2, F);
    }
  }
  if (FFramed) {
    if (FShowArrows) {
      // Widens the track by a pixel at both ends so its outline falls on the buttons' inner edge
      // lines. Without this, two lines would stand side by side at each joint.
      if (IsHorizontal()) { --Track.Left; ++Track.Right; } else { --Track.Top; ++Track.Bottom; }
    }
    gfx32_rangebars_cpp::Outline(C, Track, F);
    Track = TRect(Track.Left + 1, Track.Top + 1, Track.Right - 1, Track.Bottom - 1);
    if (En && Track.Right > Track.Left && Track.Bottom > Track.Top) {
      TColor Cc = FBackgnd == bgSolid ? Color() : MixColors(Color(), clBtnFace, 127);
      gfx32_rangebars_cpp::Frame(C, Track, ShiftColor(Cc, -32), ShiftColor(Cc, 32));
    }
  }
  if (Track.Right <= Track.Left || Track.Bottom <= Track.Top) return;
  if (En) {
    // The brush borrows the bar's own bitmap, so it is detached straight after the fill; later
    // colour fills on this canvas must not still use the pattern.
    C->Brush()->SetBitmap(FPattern.get());
    C->FillRect(Track);
    C->Brush()->SetBitmap(nullptr);
  } else {
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(Track);
  }
}

// FDragZone and FStored must be set before TimerHandler runs, because it reads both. That direct
// call makes the first step at once; the timer then waits 600 ms before repeating. Zones 0 and 3
// get no timer: there is nothing to repeat, and the handle follows MouseMove.
void TArrowBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FDragZone = GetZone(X, Y);
  Invalidate();
  FStored = TPoint(X, Y);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(600);
  FTimerMode = true;
  TimerHandler(this);
  if (FDragZone != 0 && FDragZone != 3) FTimer->SetEnabled(true);
}

void TArrowBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  FDragZone = 0;
  Invalidate();
  FTimer->SetEnabled(false);
}

void TArrowBar::TimerHandler(TObject*) {
  // The first tick after the press: repeat faster from now on.
  if (FTimerMode && FTimer->Enabled()) {
    FTimer->SetInterval(100);
    FTimerMode = false;
  }
}

// ---------------------------------------------------------------------------
// TCustomRangeBar

TCustomRangeBar::TCustomRangeBar(TComponent* AOwner) : TArrowBar(AOwner) {}

// A window of 0 stands for the bar's own length in pixels. The result is also kept in
// FLastEffectiveWindow, from which Resize learns the size before the change.
float TCustomRangeBar::GetEffectiveWindow() {
  FLastEffectiveWindow = FWindow > 0 ? FWindow : float(IsHorizontal() ? Width() : Height());
  return FLastEffectiveWindow;
}

// The upper limit comes first and zero last, so zero wins when the content is smaller than the
// window: range 50 with window 80 gives -30, then 0. No event is fired here.
void TCustomRangeBar::AdjustPosition() {
  const float E = GetEffectiveWindow();
  if (FPosition + E > FRange) FPosition = FRange - E;
  if (FPosition < 0) FPosition = 0;
}

// When the whole range fits in the window there is nothing to scroll, so the bar is drawn disabled
// and ignores presses.
bool TCustomRangeBar::DrawEnabled() { return Enabled() && GetEffectiveWindow() < FRange; }

void TCustomRangeBar::SetPosition(float Value) {
  if (Value == FPosition) return;
  FPosition = Value;
  // Clamps before the repaint and the events, so handlers see the final position.
  AdjustPosition();
  Invalidate();
  DoChange();
}

void TCustomRangeBar::SetParams(float NewWindow, float NewRange) {
  if (NewWindow < 0) NewWindow = 0;
  if (NewRange < 0) NewRange = 0;
  if (NewWindow == FWindow && NewRange == FRange) return;
  const float OldRange = FRange;
  FWindow = NewWindow;
  FRange = NewRange;
  const float E = GetEffectiveWindow();
  // Keeps the middle of the view at the same fraction of the range. With window 100, position 50
  // and a range growing from 200 to 400, the ratio is (50 + 50) / 200 = 0.5 and the new position
  // 400 * 0.5 - 50 = 150. If the old range fitted in the window, the view is centred.
  if (Centered && NewRange > E) {
    const float Ratio = OldRange > E ? (E / 2 + FPosition) / OldRange : 0.5f;
    FPosition = NewRange * Ratio - E / 2;
  }
  AdjustPosition();
  Invalidate();
}

void TCustomRangeBar::Resize() {
  // Must be read before GetEffectiveWindow, which overwrites it. With an explicit window both
  // values are equal and the position stays; with window 0, range 400, position 50 and a length
  // going from 100 to 200, the ratio 0.25 gives position 0.
  const float OldE = FLastEffectiveWindow;
  const float E = GetEffectiveWindow();
  if (Centered && FRange > E) {
    const float Ratio = FRange > OldE ? (OldE / 2 + FPosition) / FRange : 0.5f;
    FPosition = FRange * Ratio - E / 2;
  }
  AdjustPosition();
  TArrowBar::Resize();
}

// Returns an empty rectangle when the track cannot hold the 17-pixel minimum handle, and the whole
// track when the content fits. That second return also keeps both divisions below from meeting a
// zero divisor.
TRect TCustomRangeBar::GetHandleRect() {
  TRect R = GetTrackBoundary();
  const int32_t L = IsHorizontal() ? R.Right - R.Left : R.Bottom - R.Top;
  const float E = GetEffectiveWindow();
  if (L <= 17) return TRect(0, 0, 0, 0);
  if (E >= FRange) return R;
  int32_t N = Round(double(E) * L / FRange);
  int32_t S = Round(double(L) * FPosition / FRange);
  // A handle raised to the minimum has less room to travel, so its offset is rescaled to still end
  // flush with the track. For track 100, range 1000 and window 100, the handle grows from 10 to
  // 17; at position 900 it starts at 83 and ends at 100.
  if (N < 17) {
    N = 17;
    S = Round(double(L - 17) * FPosition / (FRange - E));
  }
  if (IsHorizontal()) {
    R.Left += S;
    R.Right = R.Left + N;
  } else {
    R.Top += S;
    R.Bottom = R.Top + N;
  }
  return R;
}

// Paging ends once the handle has arrived at the pressed point. This shows when the stored press
// point no longer falls in the zone it started in; the repeat then stops, and a true result tells
// the caller to skip the step.
bool TArrowBar::PagingReachedPress() {
  if (GetZone(FStored.X, FStored.Y) == FDragZone) return false;
  FTimer->SetEnabled(false);
  FDragZone = 0;
  Invalidate();
  return true;
}

// H is the handle rectangle in client coordinates, and an empty one cannot yield zone 3. Callers
// must rule out the button zones first, since points before or after the handle count as track
// here without regard to the buttons.
int32_t TArrowBar::TrackZone(int32_t X, int32_t Y, const TRect& H) {
  TRect R = BorderlessClient();
  if (X < R.Left || X >= R.Right || Y < R.Top || Y >= R.Bottom) return 0;
  if (H.Right > H.Left && H.Bottom > H.Top && X >= H.Left && X < H.Right && Y >= H.Top && Y < H.Bottom) return 3;
  const int32_t P = IsHorizontal() ? X : Y;
  const int32_t HS = IsHorizontal() ? H.Left : H.Top, HE = IsHorizontal() ? H.Right : H.Bottom;
  const int32_t Len = IsHorizontal() ? Width() : Height();
  if (P > 0 && P < HS) return 4;
  if (P >= HE && P < Len - 1) return 5;
  return 0;
}

int32_t TCustomRangeBar::GetZone(int32_t X, int32_t Y) {
  int32_t Z = TArrowBar::GetZone(X, Y);
  if (Z != 0) return Z;
  return TrackZone(X, Y, GetHandleRect());
}

void TCustomRangeBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A bar with nothing to scroll drops the press before the inherited handler, so neither the
  // timer nor a drag can start.
  if (!DrawEnabled()) {
    FDragZone = 0;
    return;
  }
  TArrowBar::MouseDown(Button, Shift, X, Y);
  if (FDragZone == 3) {
    FTimer->SetEnabled(false);
    FPosBeforeDrag = FPosition;
  }
}

// Reverses the mapping of GetHandleRect. The new position is computed from FPosBeforeDrag and the
// distance to the press point, not from the previous move, so rounding does not add up during a
// drag.
void TCustomRangeBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TArrowBar::MouseMove(Shift, X, Y);
  const float E = GetEffectiveWindow();
  if (FDragZone != 3 || !(E < FRange)) return;
  const int32_t D = IsHorizontal() ? X - FStored.X : Y - FStored.Y;
  int32_t L = (IsHorizontal() ? Width() : Height()) - 2 * GetButtonSize();
  if (BorderStyle() == bsSingle) L -= 2;
  if (L <= 17) return;
  FGenChange = true;
  // Selects the same case as the 17-pixel minimum in GetHandleRect. For track 100 and range 1000,
  // window 500 gives 100 units for 10 pixels; window 100 uses the minimum handle, and its 83
  // pixels of travel cover the 900 units that can be scrolled.
  if (Round(double(E) * L / FRange) > 16)
    SetPosition(FPosBeforeDrag + FRange * D / L);
  else
    SetPosition(FPosBeforeDrag + Round(double(D) * (FRange - E) / (L - 17)));
  FGenChange = false;
}

// Runs once from MouseDown and then on timer ticks. Arrows step by FIncrement, the track pages by
// one effective window, and other zones leave the position alone.
void TCustomRangeBar::TimerHandler(TObject* Sender) {
  TArrowBar::TimerHandler(Sender);
  float NewPos = FPosition;
  switch (FDragZone) {
    case 1: NewPos -= FIncrement; break;
    case 2: NewPos += FIncrement; break;
    case 4:
    case 5:
      if (PagingReachedPress()) return;
      NewPos += FDragZone == 4 ? -GetEffectiveWindow() : GetEffectiveWindow();
      break;
    default: return;
  }
  FGenChange = true;
  SetPosition(NewPos);
  FGenChange = false;
}

bool TCustomRangeBar::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (!TArrowBar::DoMouseWheel(Shift, WheelDelta, MousePos)) {
    FGenChange = true;
    // A wheel notch is 120 units, so a full notch moves by FIncrement and a finer wheel by a
    // fraction of it. This is skipped when the inherited handler has already dealt with the turn.
    SetPosition(WheelDelta * FIncrement / 120 + FPosition);
    FGenChange = false;
  }
  return true;
}

void TCustomRangeBar::DoDrawHandle(TRect R, bool Horz, bool Pushed) {
  DrawBarHandle(Canvas(), R, Horz, Pushed, ShowHandleGrip(), HandleColor());
}

void TCustomRangeBar::Paint() {
  TArrowBar::Paint();
  if (!DrawEnabled()) return;
  TRect H = GetHandleRect();
  if (H.Right <= H.Left || H.Bottom <= H.Top) return;
  DoDrawHandle(H, IsHorizontal(), FDragZone == 3);
  // While paging, the stretch of track between the handle and the button being paged towards is
  // highlighted. It shrinks with each step and goes when FDragZone is reset.
  if (FDragZone == 4 || FDragZone == 5) {
    TRect T = GetTrackBoundary();
    TRect F = T;
    if (IsHorizontal()) {
      if (FDragZone == 4) F.Right = H.Left; else F.Left = H.Right;
    } else {
      if (FDragZone == 4) F.Bottom = H.Top; else F.Top = H.Bottom;
    }
    if (F.Right > F.Left && F.Bottom > F.Top) {
      Canvas()->Brush()->SetColor(clHighlight);
      Canvas()->FillRect(F);
    }
  }
}

// ---------------------------------------------------------------------------
// TCustomGaugeBar

TCustomGaugeBar::TCustomGaugeBar(TComponent* AOwner) : TArrowBar(AOwner) {}

// Negative sizes become 0, which GetHandleSize takes as automatic.
void TCustomGaugeBar::SetHandleSize(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value != FHandleSize) {
    FHandleSize = Value;
    Invalidate();
  }
}

// Outside loading the span stays at least 1: with a minimum of 0, a value of -5 becomes 1. While
// loading the rule is suspended, because Min and Max arrive one after the other. FMax is stored
// before SetPosition, which clamps against it.
void TCustomGaugeBar::SetMax(int32_t Value) {
  if (FMin >= Value && !ComponentState().Contains(csLoading)) Value = FMin + 1;
  if (Value == FMax) return;
  FMax = Value;
  if (FPosition > FMax) SetPosition(FMax);
  Invalidate();
}

// Mirrors SetMax: with a maximum of 100, a value of 150 becomes 99. A position pushed up by the
// new minimum fires OnChange, but not OnUserChange unless FGenChange is set.
void TCustomGaugeBar::SetMin(int32_t Value) {
  if (Value >= FMax && !ComponentState().Contains(csLoading)) Value = FMax - 1;
  if (Value == FMin) return;
  FMin = Value;
  if (FPosition < FMin) SetPosition(FMin);
  Invalidate();
}

// Clamps before comparing, so stepping against an end of the range neither repaints nor fires an
// event.
void TCustomGaugeBar::SetPosition(int32_t Value) {
  if (Value < FMin) Value = FMin;
  if (Value > FMax) Value = FMax;
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  DoChange();
}

// An automatic handle is as long as the bar is thick, without the border. If that would fill the
// track, it is cut to leave one pixel of travel: track 10 and handle 16 give 9. A track of zero
// length gives 0.
int32_t TCustomGaugeBar::GetHandleSize() {
  int32_t H = FHandleSize;
  if (H == 0) {
    H = IsHorizontal() ? Height() : Width();
    if (BorderStyle() == bsSingle) H -= 2;
  }
  TRect T = GetTrackBoundary();
  const int32_t L = IsHorizontal() ? T.Right - T.Left : T.Bottom - T.Top;
  const int32_t Result = L - H > 0 ? H : L - 1;
  return Result < 0 ? 0 : Result;
}

TRect TCustomGaugeBar::GetHandleRect() {
  TRect R = GetTrackBoundary();
  const int32_t L = IsHorizontal() ? R.Right - R.Left : R.Bottom - R.Top;
  const int32_t H = GetHandleSize();
  // A zero span (Min = Max, only possible while loading) puts the handle at
  // the track's start instead of dividing by zero.
  const int32_t Span = FMax - FMin;
  // The handle's start travels over L - H pixels. A borderless 100 x 16 bar with automatic arrows
  // and handle has track 68 and handle 16, so halfway through the range the offset is 26.
  const int32_t Offs = Span == 0 ? 0 : Round(double(L - H) * (FPosition - FMin) / Span);
  if (IsHorizontal()) {
    R.Left += Offs;
    R.Right = R.Left + H;
  } else {
    R.Top += Offs;
    R.Bottom = R.Top + H;
  }
  return R;
}

int32_t TCustomGaugeBar::GetZone(int32_t X, int32_t Y) {
  int32_t Z = TArrowBar::GetZone(X, Y);
  if (Z != 0) return Z;
  return TrackZone(X, Y, GetHandleRect());
}

void TCustomGaugeBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TArrowBar::MouseDown(Button, Shift, X, Y);
  if (FDragZone == 3) {
    FTimer->SetEnabled(false);
    FPosBeforeDrag = float(FPosition);
  }
}

// The inverse of the offset in GetHandleRect: with track 68, handle 16 and a span of 100, dragging
// by 26 pixels moves the position by 50. A handle without room to travel is left alone, which also
// avoids dividing by zero.
void TCustomGaugeBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TArrowBar::MouseMove(Shift, X, Y);
  if (FDragZone != 3) return;
  TRect T = GetTrackBoundary();
  const int32_t L = IsHorizontal() ? T.Right - T.Left : T.Bottom - T.Top;
  const int32_t H = GetHandleSize();
  if (L - H <= 0) return;
  const int32_t D = IsHorizontal() ? X - FStored.X : Y - FStored.Y;
  FGenChange = true;
  SetPosition(Round(FPosBeforeDrag + double(FMax - FMin) * D / (L - H)));
  FGenChange = false;
}

// Same repeat scheme as the range bar, but the track pages by FLargeChange, since a gauge has no
// window.
void TCustomGaugeBar::TimerHandler(TObject* Sender) {
  TArrowBar::TimerHandler(Sender);
  int32_t NewPos = FPosition;
  switch (FDragZone) {
    case 1: NewPos -= FSmallChange; break;
    case 2: NewPos += FSmallChange; break;
    case 4:
    case 5:
      if (PagingReachedPress()) return;
      NewPos += FDragZone == 4 ? -FLargeChange : FLargeChange;
      break;
    default: return;
  }
  FGenChange = true;
  SetPosition(NewPos);
  FGenChange = false;
}

bool TCustomGaugeBar::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (!TArrowBar::DoMouseWheel(Shift, WheelDelta, MousePos)) {
    FGenChange = true;
    SetPosition(WheelDelta * FSmallChange / 120 + FPosition);
    FGenChange = false;
  }
  return true;
}

void TCustomGaugeBar::Paint() {
  TArrowBar::Paint();
  if (!Enabled()) return;
  TRect H = GetHandleRect();
  if (H.Right <= H.Left || H.Bottom <= H.Top) return;
  DrawBarHandle(Canvas(), H, IsHorizontal(), FDragZone == 3, ShowHandleGrip(), HandleColor());
}

// ---------------------------------------------------------------------------
// TArrowBarAccess

#define GFX32_FORWARD(Setter, Type)                \
  void TArrowBarAccess::Setter(Type Value) {       \
    Master->Setter(Value);                         \
    if (Slave) Slave->Setter(Value);               \
  }
// Each use defines a setter that passes one value to both bars, keeping a pair alike. Master must
// be assigned before a setter is called; Slave may be null.
GFX32_FORWARD(SetColor, TColor)
GFX32_FORWARD(SetBackgnd, TRBBackgnd)
GFX32_FORWARD(SetBorderStyle, TBorderStyle)
GFX32_FORWARD(SetButtonSize, int32_t)
GFX32_FORWARD(SetFramed, bool)
GFX32_FORWARD(SetHandleColor, TColor)
GFX32_FORWARD(SetShowArrows, bool)
GFX32_FORWARD(SetShowHandleGrip, bool)
#undef GFX32_FORWARD
