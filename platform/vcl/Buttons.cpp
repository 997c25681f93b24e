// Bitmap buttons and speed buttons.
#include "platform/vcl/Buttons.h"

#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/winapi/WinText.h"

// Paints and drives two kinds of push button around one shared drawing routine. DrawButtonFace
// lays the glyph and caption out as one block, and both Paint methods call it last, over the
// background and frame they have drawn. Mouse messages reach the speed button's WndProc, which
// tracks the press, changes the down state through SetDown and then calls Click. SetDown and
// UpdateExclusive keep a group to one down button by walking the sibling controls of the parent,
// so grouping has no effect without a parent.
void DrawButtonFace(TCanvas* Canvas, const TRect& Rect, TBitmap* Glyph, int32_t NumGlyphs, TButtonState State,
                    const std::string& Caption, TButtonLayout Layout, int32_t Margin, int32_t Spacing, TFont* Font) {
  Canvas->SetFont(Font);
  if (State == bsDisabled) Canvas->Font()->SetColor(clGrayText);
  TSize text = Caption.empty() ? TSize(0, 0) : Canvas->TextExtent(StripAccelChars(Caption));
  // The clamp keeps the divisor below at 1 or more, even when the caller passes 0.
  int32_t n = std::clamp(NumGlyphs, 1, 4);
  int32_t gw = Glyph && !Glyph->Empty() ? Glyph->Width() / n : 0;
  int32_t gh = Glyph && !Glyph->Empty() ? Glyph->Height() : 0;
  bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  // Spacing counts when both parts are there, so a lone glyph or a lone caption is centred
  // exactly.
  int32_t gap = gw > 0 && text.cx > 0 ? Spacing : 0;
  int32_t total = horizontal ? gw + gap + text.cx : gh + gap + text.cy;
  int32_t avail = horizontal ? Rect.Width() : Rect.Height();
  // A negative Margin centres the block: with 75 pixels available, a 16-pixel glyph, a gap of 4
  // and a 30-pixel caption, the block takes 50 and starts at 12.
  int32_t start = Margin >= 0 ? Margin : (avail - total) / 2;
  TPoint gp, tp;
  if (horizontal) {
    // With the glyph on the right, start is measured from the right edge instead. In the 75-pixel
    // example the glyph goes to 75 - 12 - 16 = 47 and the caption to 13.
    int32_t gx = Layout == blGlyphLeft ? start : avail - start - gw;
    int32_t tx = Layout == blGlyphLeft ? start + gw + gap : avail - start - gw - gap - text.cx;
    gp = TPoint(Rect.Left + gx, Rect.Top + (Rect.Height() - gh) / 2);
    tp = TPoint(Rect.Left + tx, Rect.Top + (Rect.Height() - text.cy) / 2);
  } else {
    int32_t gy = Layout == blGlyphTop ? start : avail - start - gh;
    int32_t ty = Layout == blGlyphTop ? start + gh + gap : avail - start - gh - gap - text.cy;
    gp = TPoint(Rect.Left + (Rect.Width() - gw) / 2, Rect.Top + gy);
    tp = TPoint(Rect.Left + (Rect.Width() - text.cx) / 2, Rect.Top + ty);
  }
  if (gw > 0) {
    // The glyph for the state when the strip has one, else the first.
    int32_t index = static_cast<int32_t>(State) < n ? static_cast<int32_t>(State) : 0;
    TBitmap piece;
    piece.SetSize(gw, gh);
    piece.Canvas()->CopyRect(TRect(0, 0, gw, gh), Glyph->Canvas(), TRect(index * gw, 0, index * gw + gw, gh));
    piece.SetTransparent(true);
    Canvas->Draw(gp.X, gp.Y, &piece);
  }
  if (!Caption.empty()) {
    // The clear brush lets the face show through behind the letters; solid is set again afterwards
    // for the next fill on this canvas.
    Canvas->Brush()->SetStyle(bsClear);
    RECT tr{tp.X, tp.Y, tp.X + text.cx, tp.Y + text.cy};
    DrawText(Canvas->Handle(), Caption.c_str(), static_cast<int>(Caption.size()), &tr, DT_SINGLELINE);
    Canvas->Brush()->SetStyle(bsSolid);
  }
}

// ---------------------------------------------------------------------------

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

// The handler captures this, so it is removed before the glyph and the button go.
TBitBtn::~TBitBtn() { FGlyph->OnChange = nullptr; }

void TBitBtn::SetGlyph(TBitmap* Value) {
  FGlyph->Assign(Value);
  if (Value && !Value->Empty() && Value->Height() > 0) {
    // The strip is taken to hold square images: 32 by 16 gives 2. A width that is no multiple of
    // the height, such as 40 by 16, or more than 4 images leaves NumGlyphs as it was.
    int32_t n = Value->Width() / Value->Height();
    if (n >= 1 && n <= 4 && Value->Width() % Value->Height() == 0) NumGlyphs = n;
  }
}

void TBitBtn::SetKind(TBitBtnKind Value) {
  FKind = Value;
  struct KindInfo {
    const char* Caption;
    TModalResult Result;
  };
  // Indexed by TBitBtnKind, so the rows must stay in the order of that enum.
  static const KindInfo info[] = {{"", mrNone},        {"OK", mrOk},         {"Cancel", mrCancel}, {"&Help", mrNone},
                                  {"&Yes", mrYes},     {"&No", mrNo},        {"&Close", mrNone},   {"Abort", mrAbort},
                                  {"&Retry", mrRetry}, {"&Ignore", mrIgnore}, {"&All", mrAll}};
  if (Value == bkCustom) return;
  SetCaption(info[Value].Caption);
  ModalResult = info[Value].Result;
  if (Value == bkOK || Value == bkYes) SetDefault(true);
  if (Value == bkCancel || Value == bkNo) SetCancel(true);
}

void TBitBtn::Click() {
  TButton::Click();
  if (FKind == bkClose)
    if (TCustomForm* form = GetParentForm(this)) form->Close();
}

void TBitBtn::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  if (Default()) {
    c->Brush()->SetColor(clBlack);
    c->FrameRect(r);
    // The black default frame takes the outermost pixel, so the bevel and the face move in by one.
    r = TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    c->Brush()->SetColor(clBtnFace);
  }
  Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
  DrawButtonFace(c, r, FGlyph.get(), NumGlyphs, Enabled() ? bsUp : bsDisabled, FText, Layout, Margin, Spacing, Font());
}

// ---------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  FWidth = 23;
  FHeight = 22;
  // WndProc decides itself when a release counts as a click, so the inherited click on mouse up is
  // switched off; otherwise one press could click twice.
  ControlStyle.Exclude(csClickEvents);
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

TSpeedButton::~TSpeedButton() { FGlyph->OnChange = nullptr; }

void TSpeedButton::SetGlyph(TBitmap* Value) {
  FGlyph->Assign(Value);
  if (Value && !Value->Empty() && Value->Height() > 0) {
    int32_t n = Value->Width() / Value->Height();
    if (n >= 1 && n <= 4 && Value->Width() % Value->Height() == 0) NumGlyphs = n;
  }
}

void TSpeedButton::SetGroupIndex(int32_t Value) {
  FGroupIndex = Value;
  // A button that is already down when it joins a group releases the one that was down there.
  UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool Value) {
  FAllowAllUp = Value;
  // The setting is shared by the whole group.
  if (FGroupIndex != 0 && FParent)
    for (int32_t i = 0; i < FParent->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(FParent->Controls(i)); b && b->FGroupIndex == FGroupIndex)
        b->FAllowAllUp = Value;
}

void TSpeedButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // Value differs from FDown here, so a down button is being asked to come up.
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  Invalidate();
  if (Value) UpdateExclusive();
}

void TSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !FParent || !FDown) return;
  for (int32_t i = 0; i < FParent->ControlCount(); ++i) {
    auto* b = dynamic_cast<TSpeedButton*>(FParent->Controls(i));
    if (b && b != this && b->FGroupIndex == FGroupIndex && b->FDown) {
      // The field is cleared directly because SetDown(false) would be refused in a group without
      // AllowAllUp.
      b->FDown = false;
      b->Invalidate();
    }
  }
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and has to count as a press too.
    case WM_LBUTTONDBLCLK:
      if (Enabled()) {
        FPressed = true;
        Invalidate();
      }
      break;
    case WM_LBUTTONUP: {
      bool was = FPressed;
      FPressed = false;
      int32_t x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
      TGraphicControl::WndProc(Message);
      // A click needs a press that began on this button and a release inside it; dragging off
      // cancels it.
      if (!was || !Enabled() || x < 0 || y < 0 || x >= Width() || y >= Height()) {
        Invalidate();
        return;
      }
      // The down state changes before Click, so a click handler sees the new one. Clicking the
      // down button of a group without AllowAllUp leaves it down but still runs Click.
      if (FGroupIndex != 0) {
        if (!FDown)
          SetDown(true);
        else if (FAllowAllUp)
          SetDown(false);
      }
      Invalidate();
      Click();
      return;
    }
    default: break;
  }
  TGraphicControl::WndProc(Message);
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(FDown ? clBtnHighlight : clBtnFace);
  c->FillRect(r);
  bool sunk = FDown || FPressed;
  if (!Flat || sunk) Frame3D(c, r, sunk ? clBtnShadow : clBtnHighlight, sunk ? clBtnHighlight : clBtnShadow, 1);
  TButtonState st = !Enabled() ? bsDisabled : FDown ? bsExclusive : FPressed ? bsDown : bsUp;
  DrawButtonFace(c, r, FGlyph.get(), NumGlyphs, st, FText, Layout, Margin, Spacing, Font());
}
