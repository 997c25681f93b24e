/*
 * Draws a windowless text label with a shadow and keeps its size, mouse state and focus mark up to
 * date. Painting and automatic sizing both go through DoDrawText, which picks font and colours and
 * calls DrawShadowText, so the measured size matches what is drawn. Setters store a value and then
 * repaint, resize or both. WndProc turns control messages into the same steps, and it shares the
 * flags for mouse, drag and focus with the mouse methods and Paint.
 */
#include "components/VXCtrls.h"

#include "components/VCLUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/Windows.h"

// With DT_CALCRECT DrawText resizes both copies, so the union covers text and shadow. A text 13
// pixels high with ShadowSize 2 gives the result 15.
int32_t DrawShadowText(HDC DC, const std::string& Text, int32_t Length, TRect& Rect, UINT Format,
                       uint8_t ShadowSize, COLORREF ShadowColor, TShadowPosition ShadowPos) {
  TRect text = Rect, shadow = Rect;
  const COLORREF old = SetTextColor(DC, ShadowColor);
  const int32_t s = ShadowSize;
  switch (ShadowPos) {
    case spLeftTop: OffsetRect(&shadow, -s, -s); break;
    case spLeftBottom: OffsetRect(&shadow, -s, s); break;
    case spRightBottom: OffsetRect(&shadow, s, s); break;
    case spRightTop: OffsetRect(&shadow, s, -s); break;
  }
  // The shadow goes first, so that the text lies over it where the two overlap.
  const int32_t h = DrawText(DC, Text.c_str(), Length, &shadow, Format);
  SetTextColor(DC, old);
  DrawText(DC, Text.c_str(), Length, &text, Format);
  UnionRect(&Rect, &text, &shadow);
  return h > 0 ? h + s : h;
}

TVxCustomLabel::TVxCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle.Include(csOpaque);
  ControlStyle.Include(csReplicatable);
  SetBounds(Left(), Top(), 65, 17);
  // Set directly and not through SetAutoSize, so nothing is measured during construction.
  FAutoSize = true;
}

// The label does not own the control. It asks for a free notification, and Notification clears the
// pointer when the control goes away; the old control's request is withdrawn first.
void TVxCustomLabel::SetFocusControl(TWinControl* Value) {
  if (Value == FFocusControl) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value) Value->FreeNotification(this);
  if (FShowFocus) Invalidate();
}

void TVxCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TVxCustomLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TVxCustomLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

void TVxCustomLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TVxCustomLabel::SetShadowColor(TColor Value) {
  if (Value == FShadowColor) return;
  FShadowColor = Value;
  Invalidate();
}

// Invalidate is needed besides AdjustBounds, which does nothing while automatic sizing is off.
void TVxCustomLabel::SetShadowSize(uint8_t Value) {
  if (Value == FShadowSize) return;
  FShadowSize = Value;
  AdjustBounds();
  Invalidate();
}

void TVxCustomLabel::SetShadowPos(TShadowPosition Value) {
  if (Value == FShadowPos) return;
  FShadowPos = Value;
  Invalidate();
}

void TVxCustomLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  AdjustBounds();
}

void TVxCustomLabel::SetShowAccelChar(bool Value) {
  if (Value == FShowAccelChar) return;
  FShowAccelChar = Value;
  Invalidate();
}

void TVxCustomLabel::SetShowFocus(bool Value) {
  if (Value == FShowFocus) return;
  FShowFocus = Value;
  Invalidate();
}

// The state lives in ControlStyle alone, as the absence of csOpaque, so there is no field to keep
// in step.
void TVxCustomLabel::SetTransparent(bool Value) {
  if (Value == Transparent()) return;
  if (Value)
    ControlStyle.Exclude(csOpaque);
  else
    ControlStyle.Include(csOpaque);
  Invalidate();
}

void TVxCustomLabel::DoDrawText(TCanvas* C, TRect& Rect, UINT Flags) {
  std::string text = GetLabelCaption();
  // When measuring, an empty caption or a lone "&" gets a space, so that the label keeps the
  // height of one text line.
  if ((Flags & DT_CALCRECT) && (text.empty() || (FShowAccelChar && text == "&"))) text += " ";
  if (!FShowAccelChar) Flags |= DT_NOPREFIX;
  C->Font()->Assign(Font());
  C->Font()->SetColor(GetDefaultFontColor());
  TShadowPosition pos = FShadowPos;
  uint8_t size = FShadowSize;
  TColor shadow = FShadowColor;
  // A disabled label is drawn in grey with a highlight shadow. A ShadowSize of 0 becomes 1 at the
  // lower right in the new style, while a size of 3 stays 3 at its own position.
  if (!Enabled()) {
    if (size == 0 && NewStyleControls) {
      pos = spRightBottom;
      size = 1;
    }
    C->Font()->SetColor(clGrayText);
    shadow = clBtnHighlight;
  }
  DrawShadowText(C->Handle(), text, -1, Rect, Flags, size, COLORREF(ColorToRGB(shadow)), pos);
}

void TVxCustomLabel::Paint() {
  // A label disabled during a press must not keep the drag flag, which holds back CM_MOUSELEAVE.
  if (!Enabled()) FDragging = false;
  TCanvas* C = Canvas();
  const TRect client = ClientRect();
  if (!Transparent()) {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(client);
  }
  C->Brush()->SetStyle(bsClear);
  TRect rect(client.Left + 1, client.Top, client.Right - 1, client.Bottom);
  UINT format = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0) |
                (FAlignment == taLeftJustify ? DT_LEFT : FAlignment == taRightJustify ? DT_RIGHT : DT_CENTER);
  // The text is measured first and then moved down as a whole. With a height of 40 and a measured
  // bottom of 16, tlBottom shifts by 24 and tlCenter by 12.
  if (FLayout != tlTop) {
    TRect measured = rect;
    DoDrawText(C, measured, format | DT_CALCRECT);
    const int32_t shift = FLayout == tlBottom ? Height() - measured.Bottom : (Height() - measured.Bottom) / 2;
    rect = TRect(client.Left, rect.Top + shift, client.Right, rect.Bottom + shift);
  }
  DoDrawText(C, rect, format);
  if (FShowFocus && FFocusControl && FFocused) {
    InflateRect(&rect, 1, 0);
    C->Brush()->SetColor(Color());
    C->DrawFocusRect(rect);
  }
}

// Fits the label to its caption plus one pixel on each side; while loading it leaves the bounds
// alone. The current client width is the limit at which wrapped text breaks.
void TVxCustomLabel::AdjustBounds() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  TRect rect = ClientRect();
  InflateRect(&rect, -1, -1);
  TBitmap screen;  // a screen-compatible DC for measuring
  screen.SetSize(1, 1);
  DoDrawText(screen.Canvas(), rect, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? DT_WORDBREAK : 0));
  // Text 40 pixels wide starts at 1 and ends at 41; growing by 1 makes Right 42, which is used as
  // the new width.
  InflateRect(&rect, 1, 1);
  int32_t x = Left();
  // Keeps the right edge in place: Left 10 and width 60 shrinking to 42 gives x = 28, and the edge
  // stays at 70.
  if (FAlignment == taRightJustify) x += Width() - rect.Right;
  SetBounds(x, Top(), rect.Right, rect.Bottom);
}

void TVxCustomLabel::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) FDragging = true;
  TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TVxCustomLabel::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) FDragging = false;
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  // A CM_MOUSELEAVE during the press was ignored, so the mouse state is worked out again now that
  // FDragging is off.
  UpdateTracking();
}

void TVxCustomLabel::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TVxCustomLabel::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

// Compares the real cursor position with the stored flag and runs MouseEnter or MouseLeave only on
// a change, so repeated calls raise no repeated events.
void TVxCustomLabel::UpdateTracking() {
  const bool was = FMouseInside;
  POINT p;
  GetCursorPos(&p);
  FMouseInside = Enabled() && FindDragTarget(TPoint(p.X, p.Y), true) == this && ActiveWindowIsOwn();
  if (FMouseInside == was) return;
  if (FMouseInside)
    MouseEnter();
  else
    MouseLeave();
}

void TVxCustomLabel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      if (!FMouseInside && Enabled() && ActiveWindowIsOwn()) {
        FMouseInside = true;
        MouseEnter();
      }
      break;
    case CM_MOUSELEAVE:
      if (FMouseInside && Enabled() && !FDragging) {
        FMouseInside = false;
        MouseLeave();
      }
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // The inherited handling runs first, since the cursor may have moved by the time it ends;
      // returning here keeps it from running twice.
      TGraphicControl::WndProc(Message);
      UpdateTracking();
      return;
    case CM_ENABLEDCHANGED:
      UpdateTracking();
      Invalidate();
      break;
    case CM_VISIBLECHANGED:
      if (Visible()) UpdateTracking();
      break;
    case CM_TEXTCHANGED:
      Invalidate();
      AdjustBounds();
      break;
    case CM_FONTCHANGED:
      AdjustBounds();
      Invalidate();
      break;
    case CM_FOCUSCHANGED: {
      // LParam carries the control that now has the focus. Without a FocusControl the result is
      // false, even for a null LParam.
      const bool now = FFocusControl &&
                       FFocusControl == reinterpret_cast<TWinControl*>(static_cast<uintptr_t>(Message.LParam));
      if (now != FFocused) {
        FFocused = now;
        if (FShowFocus) Invalidate();
      }
      break;
    }
    case CM_DIALOGCHAR:
      if (FFocusControl && Enabled() && FShowAccelChar && IsAccel(char32_t(Message.WParam), GetLabelCaption())) {
        if (FFocusControl->CanFocus()) FFocusControl->SetFocus();
        // A result of 1 marks the key as handled, also when FocusControl cannot take the focus.
        Message.Result = 1;
        return;
      }
      break;
    default: break;
  }
  TGraphicControl::WndProc(Message);
}
