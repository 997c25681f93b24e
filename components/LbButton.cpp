/*
 * Draws a push button and turns mouse, keyboard and dialog messages into clicks. Input handlers
 * set FPressed and call Click, which acts only on a pending press and then runs the handler or
 * action, the modal result and the popup menu in that order. Mouse enter and leave drive
 * FFadeLevel, which a helper thread can count down through FadeStep. Paint composes the face off
 * screen with DrawLbButton, which reads the press, the fade level and the style, and copies it to
 * the window in one go.
 */
#include "components/LbButton.h"

#include <algorithm>

#include "components/VCLUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/Windows.h"

namespace lbbutton_cpp {

struct KindInfo {
  const char* Resource;
  const char* Caption;
  TModalResult Result;
};
// Indexed by TLbButtonKind (bkCustom has none).
const KindInfo kKinds[] = {{nullptr, "", mrNone},
                           {"LBOK", "OK", mrOk},
                           {"LBCANCEL", "Abbrechen", mrCancel},
                           {"LBHELP", "Hilfe", mrNone},
                           {"LBYES", "Ja", mrYes},
                           {"LBNO", "Nein", mrNo},
                           {"LBCLOSE", "Schließen", mrNone},
                           {"LBABORT", "Abbrechen", mrAbort},
                           {"LBRETRY", "Wiederholen", mrRetry},
                           {"LBIGNORE", "Ignorieren", mrIgnore},
                           {"LBALL", "Alle", mrAll}};

// One colour scheme. clNone in WhenDown or HotTrack means that the face keeps its colour in that
// state.
struct Preset {
  TLbColorStyle Style;
  TColor Color, Light, Shadow, WhenDown, HotTrack;
  bool Flat;
  TLbButtonStyle DrawStyle;
  TColor FontColor;
};
// Red goes into the low byte, as in a Windows COLORREF: Rgb(0, 128, 255) gives 0xFF8000.
constexpr TColor Rgb(int r, int g, int b) { return TColor(r | g << 8 | b << 16); }
const Preset kPresets[] = {
    {lcsGold, Rgb(192, 192, 0), Rgb(255, 255, 0), Rgb(128, 128, 0), clNone, Rgb(223, 223, 0), false, bsModern, clBlack},
    {lcsChrome, Rgb(192, 192, 192), Rgb(255, 255, 255), Rgb(128, 128, 128), clNone, clNone, false, bsModern, clBlack},
    {lcsBlue, Rgb(0, 128, 255), Rgb(0, 255, 255), Rgb(0, 0, 255), clNone, clNone, false, bsModern, clBlack},
    {lcsRed, Rgb(255, 0, 0), Rgb(255, 192, 192), Rgb(192, 0, 0), clNone, clNone, false, bsModern, clBlack},
    {lcsUltraFlat1, clBtnFace, Rgb(132, 146, 181), Rgb(132, 146, 181), Rgb(132, 146, 181), Rgb(214, 211, 222), true,
     bsNormal, clBlack},
    {lcsUltraFlat2, clBtnFace, Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(188, 218, 36), Rgb(228, 246, 140), true, bsNormal,
     clBlack},
    {lcsUltraFlatXP, Rgb(219, 216, 209), Rgb(132, 146, 181), Rgb(133, 146, 181), Rgb(133, 146, 181), Rgb(182, 189, 210),
     true, bsNormal, clBlack},
    {lcsAqua, Rgb(148, 206, 236), Rgb(212, 230, 252), Rgb(0, 0, 0), clNone, clNone, false, bsModern, clBlack},
    {lcsDefault, clBtnFace, Rgb(255, 255, 255), Rgb(128, 128, 128), clNone, clNone, false, bsNormal, clBlack},
    {lcsQuicken, Rgb(0, 48, 96), Rgb(192, 192, 192), Rgb(192, 192, 192), Rgb(41, 101, 173), Rgb(156, 174, 206), false,
     bsQuicken, clWhite}};

// These styles leave part of their rectangle unpainted, such as the rounded corners, so the parent
// has to show through.
bool TransparentStyle(TLbButtonStyle S) { return S == bsModern || S == bsShape || S == bsQuicken; }

// Draws a connected line through Points, which must hold at least one. LineTo leaves out its end
// pixel, which is why some callers pass an end point one step beyond the last pixel wanted.
void Line(TCanvas* C, TColor Color, std::initializer_list<TPoint> Points) {
  C->Pen()->SetColor(Color);
  auto it = Points.begin();
  C->MoveTo(it->X, it->Y);
  for (++it; it != Points.end(); ++it) C->LineTo(it->X, it->Y);
}

}  // namespace lbbutton_cpp

TLbButton::TLbButton(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(Left(), Top(), 100, 23);
  ControlStyle = TControlStyle{csCaptureMouse, csSetCaption};
  FGlyph = std::make_unique<TBitmap>();
  FHotTrackFont = std::make_unique<TFont>();
  if (auto* form = dynamic_cast<TCustomForm*>(AOwner)) FHotTrackFont->Assign(form->Font());
  SetTabStop(true);
  SetColor(clBtnFace);
  FThread = std::make_unique<TLbButtonThread>([this] { FadeStep(); }, this);
}

TLbButton::~TLbButton() {
  // Set before the thread is stopped, so that a fade step or paint arriving during the teardown
  // returns at once.
  FDestroying = true;
  StopFadeThread();
}

// Does nothing without a thread. Afterwards FThread is null, so its users test it first.
void TLbButton::StopFadeThread() {
  if (!FThread) return;
  try {
    FThread->Stop();
  } catch (...) {
    // Stopping ends quietly whatever the thread left behind.
  }
  FThread.reset();
}

bool TLbButton::ParentShowing() const { return Parent() && Parent()->Showing(); }

// --- properties ----------------------------------------------------------

void TLbButton::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Repaint();
}

void TLbButton::SetLayout(TLbButtonLayout Value) {
  FLayout = Value;
  Repaint();
}

void TLbButton::SetGlyph(TBitmap* Value) {
  if (Value) {
    FGlyph->Assign(Value);
    // The strip is taken to hold square cells: a 32 x 16 bitmap counts as 2 glyphs. A height of 0
    // gives 0 and avoids the division.
    FNumGlyphs = FGlyph->Height() ? FGlyph->Width() / FGlyph->Height() : 0;
  } else {
    FGlyph->Assign(nullptr);
    FNumGlyphs = 0;
  }
  FKind = bkCustom;
  Invalidate();
}

void TLbButton::SetNumGlyphs(int32_t Value) {
  FNumGlyphs = Value;
  Invalidate();
}

// Writes the glyph and modal result fields directly, because SetGlyph and SetModalResult would
// turn the kind back into bkCustom. Choosing bkCustom leaves glyph, caption and result as they
// are.
void TLbButton::SetKind(TLbButtonKind Value) {
  FKind = Value;
  if (Value != bkCustom) {
    const lbbutton_cpp::KindInfo& k = lbbutton_cpp::kKinds[Value];
    FGlyph->LoadFromResourceName(nullptr, k.Resource);
    FNumGlyphs = 2;
    FModalResult = k.Result;
    SetCaption(k.Caption);
  }
  Invalidate();
}

void TLbButton::SetStyle(TLbButtonStyle Value) {
  FStyle = Value;
  ApplyExStyle();
  Invalidate();
}

// Without a window handle there is nothing to set yet; CreateWnd applies the style once the window
// exists.
void TLbButton::ApplyExStyle() {
  if (HandleAllocated())
    SetWindowLong(Handle(), GWL_EXSTYLE, lbbutton_cpp::TransparentStyle(FStyle) ? WS_EX_TRANSPARENT : 0);
}

void TLbButton::CreateWnd() {
  TCustomControl::CreateWnd();
  ApplyExStyle();
}

// Looks the row up by its Style field, so the order of the table does not matter. A value without
// a row changes nothing.
void TLbButton::SetColorStyle(TLbColorStyle Value) {
  for (const lbbutton_cpp::Preset& p : lbbutton_cpp::kPresets) {
    if (p.Style != Value) continue;
    SetColor(p.Color);
    FLightColor = p.Light;
    FShadowColor = p.Shadow;
    ColorWhenDown = p.WhenDown;
    HotTrackColor = p.HotTrack;
    FFlat = p.Flat;
    Font()->SetColor(p.FontColor);
    FStyle = p.DrawStyle;
    Repaint();
  }
}

void TLbButton::SetLightColor(TColor Value) {
  FLightColor = Value;
  Repaint();
}

void TLbButton::SetShadowColor(TColor Value) {
  FShadowColor = Value;
  Repaint();
}

void TLbButton::SetFlat(bool Value) {
  FFlat = Value;
  Repaint();
}

void TLbButton::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Repaint();
}

// Switching off clears the level as well, since no thread is left to count a half-finished fade
// down.
void TLbButton::SetSlowDecease(bool Value) {
  FSlowDecease = Value;
  if (Value) {
    if (!FThread) FThread = std::make_unique<TLbButtonThread>([this] { FadeStep(); }, this);
  } else {
    FFadeLevel = 0;
    StopFadeThread();
  }
  Invalidate();
}

void TLbButton::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  FKind = bkCustom;
}

void TLbButton::SetEnabled(bool Value) {
  TCustomControl::SetEnabled(Value);
  // A press under way is dropped, so releasing the mouse or key later does not click.
  FPressed = false;
  Repaint();
}

// --- fading --------------------------------------------------------------

void TLbButton::FadeStep() {
  if (FDestroying) return;
  // A mouse back inside halts the fade: the hover colour stays.
  if (!FMouseInside) --FFadeLevel;
  if (FFadeLevel <= 0 || FMouseInside) {
    if (FFadeLevel < 0) FFadeLevel = 0;
    if (FThread && !FThread->Suspended()) FThread->Suspend();
  }
  Repaint();
}

// --- input ---------------------------------------------------------------

void TLbButton::DoClick() {
  // Each input path has to set FPressed before it calls Click; without a pending press nothing
  // happens. The flag is cleared before the handler runs, so a nested call cannot click twice.
  if (!Visible() || !Enabled() || !FPressed) return;
  FPressed = false;
  if (OnClick)
    OnClick(this);
  else if (FActionLink)
    FActionLink->Execute();
  // Read after the handler, so a modal result that OnClick gives the button still counts for this
  // click.
  if (FModalResult != mrNone)
    if (TCustomForm* form = GetParentForm(this)) form->ModalResult = FModalResult;
  if (PopupMenu()) {
    // The menu opens at the lower left corner of the button, in screen coordinates.
    const TPoint p = ClientToScreen(TPoint(0, Height()));
    PopupMenu()->PopupComponent = this;
    PopupMenu()->Popup(p.X, p.Y);
  }
}

void TLbButton::Click() { DoClick(); }

void TLbButton::SetAction(TBasicAction* Value) {
  LinkAction(FActionLink, Value, [this](TBasicAction* a, bool CheckDefaults) { ActionChange(a, CheckDefaults); });
}

void TLbButton::ActionChange(TObject* Sender, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Sender);
  if (!a) return;
  ApplyActionToControl(this, a, CheckDefaults);
  TBitmap image;
  // A glyph already present wins over the action's image. The image is a single picture, so it
  // serves for all button states.
  if (FGlyph->Empty() && GetActionGlyph(a, &image)) {
    FGlyph->Assign(&image);
    FNumGlyphs = 1;
    Invalidate();
  }
}

void TLbButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    FPressed = true;
    if (CanFocus()) SetFocus();
    Repaint();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TLbButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    if (FPressed) Click();
    // DoClick returns early for a hidden or disabled button and leaves the press set, so it is
    // cleared here too.
    FPressed = false;
    Repaint();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TLbButton::KeyDown(WORD& Key, TShiftState Shift) {
  if ((Key == VK_RETURN || Key == VK_SPACE) && Enabled()) {
    FPressed = true;
    Repaint();
  }
  TCustomControl::KeyDown(Key, Shift);
}

// The click comes on release. A key that went down while another control had the focus finds
// FPressed false, and DoClick ignores it.
void TLbButton::KeyUp(WORD& Key, TShiftState Shift) {
  if (Key == VK_RETURN || Key == VK_SPACE) {
    Click();
    Repaint();
  }
  TCustomControl::KeyUp(Key, Shift);
}

// Focus counts as hot in Paint, so gaining or losing it changes the face.
void TLbButton::DoEnter() {
  Repaint();
  TCustomControl::DoEnter();
}

void TLbButton::DoExit() {
  Repaint();
  TCustomControl::DoExit();
}

// Messages go on to the base class after their own handling, except for a dialog character or key
// that caused a click: it returns early with Result 1 to mark it as used.
void TLbButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED: Invalidate(); break;
    case CM_MOUSEENTER:
      if (Enabled() && Visible() && ParentShowing()) {
        FMouseInside = true;
        FFadeLevel = 8;
        // A fade from an earlier leave may still be running; it is halted so that the full level
        // of 8 stays.
        if (FThread && !FThread->Suspended()) FThread->Suspend();
        Repaint();
        if (OnMouseEnter) OnMouseEnter(this);
      }
      break;
    case CM_MOUSELEAVE:
      FMouseInside = false;
      // With slow fading the thread takes the level down from here; otherwise the hover colour
      // goes at once.
      if (FSlowDecease && FThread) {
        if (FThread->Suspended()) FThread->Resume();
      } else {
        FFadeLevel = 0;
        Repaint();
      }
      if (Enabled() && Visible() && ParentShowing() && OnMouseExit) OnMouseExit(this);
      break;
    case CM_DIALOGCHAR:
      if (IsAccel(char32_t(Message.WParam), Caption()) && Visible() && Enabled() && ParentShowing()) {
        // Stands in for a real press, without which DoClick would return.
        FPressed = true;
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_DIALOGKEY: {
      const WORD key = WORD(Message.WParam);
      const bool enter = key == VK_RETURN && Default;
      const bool esc = key == VK_ESCAPE && Cancel && KeyDataToShiftState(Message.LParam).Empty() && Visible() &&
                       Enabled();
      if (!enter && !esc) break;
      // Another push button with the focus takes the key itself.
      if (TCustomForm* form = GetParentForm(this))
        if (TWinControl* active = form->ActiveControl()) {
          // Goes by class name: a focused TButton keeps the key, while a focused TRadioButton lets
          // the default button have it. The break leaves the switch, so the message goes on to the
          // base class.
          const std::string name = UpperCase(active->ClassName());
          if (name.find("BUTTON") != std::string::npos && name.find("RADIOBUTTON") == std::string::npos) break;
        }
      FPressed = true;
      Click();
      Message.Result = 1;
      return;
    }
    default: break;
  }
  TCustomControl::WndProc(Message);
}

// --- painting ------------------------------------------------------------

void TLbButton::Paint() {
  if (!Visible() || ComponentState().Contains(csLoading) || FDestroying) return;
  const int32_t W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  const bool focused = Focused();
  TFont font;
  font.Assign(UseHotTrackFont && (FMouseInside || focused) ? FHotTrackFont.get() : Font());
  // Drawing into a bitmap first keeps the half-drawn face off the screen and so avoids flicker.
  TBitmap bmp;
  bmp.SetSize(W, H);
  const bool transparent = lbbutton_cpp::TransparentStyle(FStyle);
  if (transparent) {
    // What the key colour leaves out shows the parent beneath.
    PaintParentBackground(this, Canvas());
    // Pixels left in this key colour are skipped when the bitmap is drawn. DrawLbButton fills the
    // bsShape background with the same colour.
    bmp.Canvas()->Brush()->SetColor(clFuchsia);
    bmp.Canvas()->FillRect(TRect(0, 0, W, H));
    bmp.SetTransparentColor(clFuchsia);
    bmp.SetTransparent(true);
  }
  // The old style marks focus with a black frame, so the face shrinks by a pixel on each side: a
  // 100 x 23 button gets a 98 x 21 face at (1, 1).
  if (FStyle == bsOld && focused) {
    TBitmap face;
    face.SetSize(std::max(W - 2, 0), std::max(H - 2, 0));
    DrawLbButton(face.Canvas(), W - 2, H - 2, true, &font);
    bmp.Canvas()->Draw(1, 1, &face);
    bmp.Canvas()->Brush()->SetColor(clBlack);
    bmp.Canvas()->FrameRect(TRect(0, 0, W, H));
  } else {
    DrawLbButton(bmp.Canvas(), W, H, FMouseInside || focused, &font);
  }
  Canvas()->Draw(0, 0, &bmp);
  if (focused && Enabled() && FStyle != bsShape) {
    Canvas()->Brush()->SetColor(clBtnFace);
    Canvas()->Font()->SetColor(clBlack);
    Canvas()->DrawFocusRect(TRect(4, 4, W - 4, H - 4));
  }
}

// Works in a fixed order: face colour, background, edges, glyph cell, text size, positions, then
// text and glyph. The positions depend on the measured text, so measuring must come after the font
// is set.
void TLbButton::DrawLbButton(TCanvas* C, int32_t W, int32_t H, bool Hot, TFont* TextFont) {
  using lbbutton_cpp::Line;
  const bool enabled = Enabled();
  const bool pressed = FPressed && enabled;
  // Shifts the contents by one pixel while pressed. bsEncarta does not move and shows the press
  // with bold text instead.
  const int32_t P = pressed && FStyle != bsEncarta ? 1 : 0;
  TColor F = Color();
  // The hover colour is mixed in by fade level, and a pressed colour then replaces the result.
  if (enabled && HotTrackColor != clNone) F = FadeColor(Color(), HotTrackColor, FFadeLevel);
  if (pressed && ColorWhenDown != clNone) F = ColorWhenDown;
  C->Pen()->SetWidth(1);
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetStyle(bsSolid);

  // Background
  switch (FStyle) {
    case bsShape:
      C->Brush()->SetColor(clFuchsia);
      C->FillRect(TRect(0, 0, W, H));
      break;
    case bsNormal:
    case bsEncarta:
    case bsOld:
      C->Brush()->SetColor(F);
      C->FillRect(TRect(0, 0, W, H));
      break;
    case bsModern:
      // Two gradients meet a quarter of the way down, running light to face and back to light.
      // With H = 23 they join at row 5, or at row 6 while pressed.
      PaintGradient(C, TRect(2, 2, W - 2, H / 4 + P), FLightColor, F);
      PaintGradient(C, TRect(2, H / 4 + P, W - 2, H - 1), F, FLightColor);
      break;
    // Its face is filled together with the edges below.
    case bsQuicken: break;
  }

  // Edges
  if (FStyle == bsNormal || FStyle == bsEncarta || FStyle == bsOld) {
    // A flat button shows edges only while enabled and hot or pressed; a disabled flat one has
    // none. In the branches below a press swaps the light and dark sides, which makes the face
    // look sunken.
    if ((enabled && (!FFlat || Hot || pressed)) || (!enabled && !FFlat)) {
      if (FStyle == bsOld) {
        if (pressed)
          Line(C, FShadowColor, {{1, H - 2}, {1, 1}, {W - 1, 1}});
        else
          Line(C, FShadowColor, {{W - 2, 1}, {W - 2, H - 2}, {0, H - 2}});
        Line(C, pressed ? cl3DDkShadow : FLightColor, {{0, H - 1}, {0, 0}, {W - 1, 0}});
        Line(C, pressed ? FLightColor : cl3DDkShadow, {{W - 1, 0}, {W - 1, H - 1}, {-1, H - 1}});
      } else {
        Line(C, pressed ? FShadowColor : FLightColor, {{0, H - 1}, {0, 0}, {W - 1, 0}});
        Line(C, pressed ? FLightColor : FShadowColor, {{W - 1, 0}, {W - 1, H - 1}, {0, H - 1}});
      }
    }
  } else if (FStyle == bsModern) {
    // An empty brush, or the two outlines would fill over the gradients.
    C->Brush()->SetStyle(bsClear);
    C->Pen()->SetColor(pressed ? FShadowColor : F);
    C->Rectangle(1, 1, W - 1, H - 1);
    C->Pen()->SetColor(FShadowColor);
    C->RoundRect(0, 0, W, H, 6, 6);
  } else if (FStyle == bsQuicken) {
    C->Brush()->SetColor(F);
    C->Pen()->SetStyle(psClear);
    C->RoundRect(0, 1, W, H, 4, 4);
    C->Pen()->SetStyle(psSolid);
    Line(C, FShadowColor, {{4, 0}, {W - 5, 0}});
    Line(C, FShadowColor, {{4, H - 1}, {W - 5, H - 1}});
  }

  // Text font and glyph cell
  C->Font()->Assign(TextFont);
  if (FStyle == bsEncarta && pressed) {
    TFontStyles st = C->Font()->Style();
    st.Include(fsBold);
    C->Font()->SetStyle(st);
  }
  const bool hasGlyph = !FGlyph->Empty();
  const int32_t cw = FNumGlyphs > 0 && hasGlyph ? FGlyph->Width() / FNumGlyphs : 0;
  const int32_t gh = hasGlyph ? FGlyph->Height() : 0;
  int32_t cell = 0;
  // Later tests override earlier ones, so disabled beats pressed and pressed beats hot. A state
  // without a cell in the strip falls back: with two glyphs a pressed button shows cell 0.
  if (Hot && FNumGlyphs >= 4) cell = 3;
  if (pressed && FNumGlyphs >= 3) cell = 2;
  if (!enabled && FNumGlyphs >= 2) cell = 1;

  // Text format and width
  UINT format = DT_WORDBREAK | (FAlignment == taLeftJustify ? DT_LEFT : FAlignment == taRightJustify ? DT_RIGHT : DT_CENTER);
  const bool sideGlyph = (FLayout == blGlyphLeft || FLayout == blGlyphRight) && hasGlyph;
  // Text width after the margins. With W = 100 and a 16 pixel glyph at the side, 72 remain: 4 at
  // each edge and 4 between glyph and text are taken off. Without a side glyph it is 92. The
  // maximum keeps tiny buttons from going negative.
  const int32_t D = std::max(0, sideGlyph ? W - cw - 12 : W - 8);
  std::string text = Caption();
  // Without word wrap the caption is cut until it fits in D. The hotkey mark is left out of the
  // measurement, as it takes no room on screen.
  if (!FWordWrap)
    while (!text.empty() && C->TextWidth(StripHotkey(text)) > D) {
      // Drop the last character (a whole UTF-8 sequence).
      size_t n = text.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      text.erase(n);
    }
  TRect m(0, 0, D, 0);
  // DT_CALCRECT only measures: it grows m to the wrapped text and draws nothing.
  if (!text.empty()) DrawText(C->Handle(), text.c_str(), -1, &m, format | DT_CALCRECT);
  const int32_t Tw = text.empty() ? 0 : m.Width(), Th = text.empty() ? 0 : m.Height();

  int32_t textLeft = P + 4, textTop = 0, glyphX = 0, glyphY = 0;
  // Here the glyph is centred and stays put while pressed; only the text moves.
  if (FStyle == bsShape) {
    glyphX = (W - cw) / 2;
    glyphY = (H - gh) / 2;
    textLeft = P;
    textTop = (H - Th) / 2 + P;
  } else if (FLayout == blGlyphTop || FLayout == blGlyphBottom) {
    const int32_t T = Th + (gh ? gh + 4 : 0);
    const int32_t J = (H - T) / 2;
    if (FLayout == blGlyphTop) {
      glyphY = J + P;
      textTop = J + gh + P;
    } else {
      textTop = J + P;
      glyphY = J + Th + P;
    }
    glyphX = FAlignment == taLeftJustify ? P + 4 : FAlignment == taRightJustify ? W + P - cw - 4 : (W - cw) / 2 + P;
  } else {
    textTop = (H - Th) / 2 + P;
    glyphY = (H - gh) / 2 + P;
    const int32_t G = text.empty() ? 0 : Tw + 4;
    if (FLayout == blGlyphRight) {
      glyphX = textLeft + G;
      if (FAlignment == taRightJustify) glyphX = W + P - cw - 4;
      // Half of the text width plus gap moves the glyph off centre. With W = 100, cw = 16 and Tw =
      // 40, G is 44 and the glyph starts at 42 + 22 = 64, just after the centred text, which spans
      // 20 to 60. Wrapped text keeps the position set above.
      if (FAlignment == taCenter && !FWordWrap) glyphX = (W - cw) / 2 + P + G / 2;
    } else {
      if (hasGlyph) textLeft += cw + 4;
      glyphX = P + 4;
      // The glyph goes before the right-aligned text: with the same numbers it starts at 100 - 16
      // - 44 - 4 = 36 and the text at 56.
      if (FAlignment == taRightJustify) glyphX = W + P - cw - G - 4;
      if (FAlignment == taCenter && !FWordWrap) glyphX = (W - cw) / 2 + P - G / 2;
    }
  }

  C->Brush()->SetStyle(bsClear);
  if (!enabled) C->Font()->SetColor(TColor(RGB(128, 128, 128)));
  if (!text.empty()) {
    TRect r;
    if (FStyle == bsShape) {
      r = TRect(P, textTop, W, H);
      DrawText(C->Handle(), text.c_str(), -1, &r, DT_CENTER | DT_WORDBREAK);
    } else {
      // The width is again D, as in the measurement, so the lines wrap at the same places and Th
      // stays valid.
      r = TRect(textLeft, textTop, textLeft + D, textTop + Th);
      DrawText(C->Handle(), text.c_str(), -1, &r, format);
    }
  }
  if (hasGlyph) DrawGlyphCell(C, FGlyph.get(), cell, cw, glyphX, glyphY);
  // A small arrow near the right edge marks a button with a menu; on a 100 x 23 button it sits at
  // (89, 10).
  if (PopupMenu()) {
    TBitmap arrow;
    arrow.LoadFromResourceName(nullptr, "LBARROW");
    DrawGlyphCell(C, &arrow, 0, arrow.Width(), W - 11, H / 2 - 1);
  }
}
