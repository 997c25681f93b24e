/*
 * Paints a panel with a caption bar and a close button, and turns mouse clicks on that button into
 * OnBtnClick. Paint works out the button's rectangle, and both DrawButton and the hit test rely on
 * it, so before the first paint the button neither draws nor reacts. FPressed links a press to its
 * release and holds back the hover look in between.
 */
#include "components/FeCapPnl.h"

#include "platform/vcl/StdCtrls.h"
#include "platform/winapi/Windows.h"

TFECustomCaptionPanel::TFECustomCaptionPanel(TComponent* AOwner) : TCustomPanel(AOwner) {
  SetBevelOuter(bvLowered);
  SetColor(clBtnFace);
}

void TFECustomCaptionPanel::SetCaptionHeight(uint16_t Value) {
  if (Value == FCaptionHeight) return;
  FCaptionHeight = Value;
  // AdjustClientRect depends on the height, so the child controls must be laid out again.
  Realign();
  Invalidate();
}

void TFECustomCaptionPanel::SetButtonFlat(bool Value) {
  if (Value == FButtonFlat) return;
  FButtonFlat = Value;
  Invalidate();
}

void TFECustomCaptionPanel::SetButtonVisible(bool Value) {
  if (Value == FButtonVisible) return;
  FButtonVisible = Value;
  Repaint();
}

void TFECustomCaptionPanel::AdjustClientRect(TRect& Rect) {
  TCustomPanel::AdjustClientRect(Rect);
  Rect.Top += FCaptionHeight;
}

void TFECustomCaptionPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  // Frame3D shrinks r as it draws, so the frames must be drawn from the outside in, and r ends up
  // as the area inside them.
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    const bool lowered = cut == bvLowered;
    Frame3D(c, r, lowered ? clBtnShadow : clBtnHighlight, lowered ? clBtnHighlight : clBtnShadow, BevelWidth());
  };
  bevel(BevelOuter());
  Frame3D(c, r, Color(), Color(), BorderWidth());
  bevel(BevelInner());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);

  // The bar
  r.Bottom = r.Top + FCaptionHeight;
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);

  TRect text = r;
  if (FButtonVisible) {
    FButtonRect.Top = r.Top + 2;
    FButtonRect.Bottom = r.Bottom - 2;
    FButtonRect.Right = r.Right - 4;
    // Keeps the button square. With the default height of 22, the 1-pixel frame leaves 20, the
    // margins leave 16, and the button is 16 by 16.
    FButtonRect.Left = FButtonRect.Right - (FButtonRect.Bottom - FButtonRect.Top);
    DrawButton(FButtonFlat ? 0 : 1);
    text.Right = FButtonRect.Left - 2;
  } else {
    FButtonRect = TRect(-1, -1, -1, -1);
    text.Right = r.Right - 2;
  }

  // The caption, vertically centred in the bar, not clipped.
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  const int32_t h = c->TextHeight("W");
  text.Left += 2;
  text.Top = (r.Top + r.Bottom - h) / 2;
  text.Bottom = text.Top + h;
  const UINT align = Alignment() == taLeftJustify ? DT_LEFT : Alignment() == taRightJustify ? DT_RIGHT : DT_CENTER;
  DrawText(c->Handle(), Caption().c_str(), -1, &text, align | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
}

void TFECustomCaptionPanel::DrawButton(int32_t State) {
  if (!FButtonVisible || FButtonRect.Left < 0) return;
  const int32_t w = FButtonRect.Width(), h = FButtonRect.Height();
  if (w <= 0 || h <= 0) return;
  // Composed off screen and drawn in one go, so the steps of the drawing do not show when mouse
  // moves redraw the button.
  TBitmap bmp;
  bmp.SetSize(w, h);
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, w, h));
  TRect glyph(1, 1, w - 1, h - 1);
  DrawFrameControl(c->Handle(), &glyph, DFC_CAPTION, DFCS_CAPTIONCLOSE | DFCS_FLAT);
  TRect cover(1, 1, w - 1, h - 1);
  c->Brush()->SetColor(clBtnFace);
  c->FrameRect(cover);  // hides the glyph's own border
  TRect all(0, 0, w, h);
  if (State == 1) Frame3D(c, all, clBtnHighlight, clBtnShadow, 1);
  if (State == 2) Frame3D(c, all, clBtnShadow, clBtnHighlight, 1);
  Canvas()->Draw(FButtonRect.Left, FButtonRect.Top, &bmp);
}

bool TFECustomCaptionPanel::OnButton(int32_t X, int32_t Y) const {
  return FButtonVisible && X > FButtonRect.Left && X < FButtonRect.Right && Y > FButtonRect.Top &&
         Y < FButtonRect.Bottom;
}

void TFECustomCaptionPanel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER: FMouseInside = true; break;
    case CM_MOUSELEAVE:
      FMouseInside = false;
      // A pressed button keeps its look while the mouse is outside, and one that is not flat stays
      // raised anyway.
      if (!FPressed && FButtonFlat) DrawButton(0);
      break;
    default: break;
  }
  TCustomPanel::WndProc(Message);
}

void TFECustomCaptionPanel::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnButton(X, Y)) {
    // The capture brings the release to this panel even if the mouse has left it.
    SetMouseCapture(true);
    FPressed = true;
    DrawButton(2);
  }
  TCustomPanel::MouseDown(Button, Shift, X, Y);
}

void TFECustomCaptionPanel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (!FPressed && FButtonFlat && FMouseInside) DrawButton(OnButton(X, Y) ? 1 : 0);
  TCustomPanel::MouseMove(Shift, X, Y);
}

void TFECustomCaptionPanel::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FPressed) {
    const bool on = OnButton(X, Y);
    // A flat button ends up raised only if the mouse is still over it; any other returns to its
    // raised look.
    DrawButton(FButtonFlat ? (FMouseInside && on ? 1 : 0) : 1);
    FPressed = false;
    SetMouseCapture(false);
    // The press state and the capture are cleared before the handler runs. Releasing outside the
    // button cancels the click.
    if (on && OnBtnClick) OnBtnClick(this);
  }
  TCustomPanel::MouseUp(Button, Shift, X, Y);
}
