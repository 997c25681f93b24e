// Panels, bevels, shapes, images, paint boxes, splitters, radio groups,
// scroll boxes and control bars.
#include "platform/vcl/ExtCtrls.h"

#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/winapi/WinText.h"

// ---------------------------------------------------------------------------
// Panel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls).Include(csOpaque);
  // The fields are written directly, so no setter realigns or repaints during construction.
  FWidth = 185;
  FHeight = 41;
  FColor = clBtnFace;
}

void TCustomPanel::SetBevelInner(TBevelCut Value) {
  FBevelInner = Value;
  // The bevels set the inset in AdjustClientRect, so the children must be laid out again, not just
  // repainted.
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut Value) {
  FBevelOuter = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(int32_t Value) {
  // A bevel is at least 1 wide; bvNone is the way to have none.
  FBevelWidth = std::max(Value, 1);
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderWidth(int32_t Value) {
  FBorderWidth = std::max(Value, 0);
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle Value) {
  FBorderStyle = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  // Alignment concerns only the caption, so the children need no new layout.
  Invalidate();
}

void TCustomPanel::AdjustClientRect(TRect& Rect) {
  // With a single border, BorderWidth 2 and two bevels of width 1 the inset is 2 + 1 + 1 + 1 = 5.
  // A bvSpace bevel takes up room as well. Paint uses the same widths, so change both together.
  int32_t inset = FBorderWidth + (FBorderStyle == bsSingle ? 1 : 0);
  if (FBevelOuter != bvNone) inset += FBevelWidth;
  if (FBevelInner != bvNone) inset += FBevelWidth;
  // The maximum keeps a small panel from giving an inverted rectangle: width 6 with inset 5 ends
  // at 5, not 1, which leaves it empty.
  Rect = TRect(Rect.Left + inset, Rect.Top + inset, std::max(Rect.Right - inset, Rect.Left + inset),
               std::max(Rect.Bottom - inset, Rect.Top + inset));
}

void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  if (FBorderStyle == bsSingle) Frame3D(c, r, clWindowFrame, clWindowFrame, 1);
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    // A space bevel draws nothing but still moves r inwards, so the parts that follow land in the
    // right place.
    if (cut == bvSpace) {
      r = TRect(r.Left + FBevelWidth, r.Top + FBevelWidth, r.Right - FBevelWidth, r.Bottom - FBevelWidth);
      return;
    }
    Frame3D(c, r, cut == bvLowered ? clBtnShadow : clBtnHighlight, cut == bvLowered ? clBtnHighlight : clBtnShadow,
            FBevelWidth);
  };
  // The parts are drawn from the outside in, each starting from the rectangle the one before has
  // left.
  bevel(FBevelOuter);
  r = TRect(r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth, r.Bottom - FBorderWidth);
  bevel(FBevelInner);
  if (!FText.empty()) {
    c->SetFont(Font());
    // A clear brush keeps the text from painting a box behind its letters.
    c->Brush()->SetStyle(bsClear);
    RECT tr = r;
    // DT_VCENTER works only together with DT_SINGLELINE.
    UINT f = DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS |
             (FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT);
    DrawText(c->Handle(), FText.c_str(), static_cast<int>(FText.size()), &tr, f);
  }
}

// ---------------------------------------------------------------------------
// Bevel and shape

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 50;
  FHeight = 50;
}

void TBevel::SetShape(TBevelShape Value) {
  FShape = Value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value) {
  FStyle = Value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas* c = Canvas();
  // The first tone goes to the upper or left line, the second to the lower or right one; swapping
  // them turns sunken into raised.
  TColor a = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor b = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
  TRect r = ClientRect();
  auto line = [&](TColor col, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  switch (FShape) {
    case bsBox: Frame3D(c, r, a, b, 1); break;
    // Two one-pixel frames, shifted by one pixel against each other, make an etched groove or
    // ridge. The second is drawn later and wins where they cross.
    case bsFrame: {
      TRect o(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
      Frame3D(c, o, a, a, 1);
      TRect i(r.Left + 1, r.Top + 1, r.Right, r.Bottom);
      Frame3D(c, i, b, b, 1);
      break;
    }
    case bsTopLine:
      line(a, 0, 0, Width(), 0);
      line(b, 0, 1, Width(), 1);
      break;
    case bsBottomLine:
      // The pair fills the last two rows: 48 and 49 for a height of 50.
      line(a, 0, Height() - 2, Width(), Height() - 2);
      line(b, 0, Height() - 1, Width(), Height() - 1);
      break;
    case bsLeftLine:
      line(a, 0, 0, 0, Height());
      line(b, 1, 0, 1, Height());
      break;
    case bsRightLine:
      line(a, Width() - 2, 0, Width() - 2, Height());
      line(b, Width() - 1, 0, Width() - 1, Height());
      break;
    // A spacer takes up room but draws nothing.
    case bsSpacer: break;
  }
}

TShape::TShape(TComponent* AOwner)
    : TGraphicControl(AOwner), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  FWidth = 65;
  FHeight = 65;
  // Changing the pen or brush in place goes through no setter of the shape, so their change events
  // ask for the repaint.
  FPen->OnChange = [this](TObject*) { Invalidate(); };
  FBrush->OnChange = [this](TObject*) { Invalidate(); };
}

TShape::~TShape() = default;

void TShape::SetShape(TShapeType Value) {
  FShape = Value;
  Invalidate();
}

void TShape::Paint() {
  TCanvas* c = Canvas();
  c->SetPen(FPen.get());
  c->SetBrush(FBrush.get());
  int32_t pw = FPen->Width();
  // A pen is centred on its path, so the outline moves in by half the pen width. For a width of
  // 65, pen 1 gives x = 0 and w = 65, and pen 5 gives x = 2 and w = 61.
  int32_t x = pw / 2, y = pw / 2;
  int32_t w = Width() - pw + 1, h = Height() - pw + 1;
  // Width 0 would make the outline one pixel too large; after this it has the same size as with
  // pen 1.
  if (pw == 0) {
    --w;
    --h;
  }
  int32_t s = std::min(w, h);
  // The equal-sided shapes use the shorter side and sit in the middle: 100 x 60 with pen 1 gives s
  // = 60 and x = 20.
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    x += (w - s) / 2;
    y += (h - s) / 2;
    w = h = s;
  }
  switch (FShape) {
    case stRectangle:
    case stSquare: c->Rectangle(x, y, x + w, y + h); break;
    case stRoundRect:
    case stRoundSquare: c->RoundRect(x, y, x + w, y + h, s / 4, s / 4); break;
    case stEllipse:
    case stCircle: c->Ellipse(x, y, x + w, y + h); break;
  }
}

// ---------------------------------------------------------------------------
// Image

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  ControlStyle.Include(csReplicatable);
  FWidth = 105;
  FHeight = 105;
  FPicture->OnChange = [this](TObject*) { PictureChanged(); };
  FPicture->OnProgress = [this](TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                const TRect& R, const std::string& Msg) {
    // Repaint, unlike Invalidate, draws at once, so a picture can appear bit by bit while it
    // loads; the program's handler runs after that.
    if (IncrementalDisplay && RedrawNow) Repaint();
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
  };
}

TImage::~TImage() {
  // The events are cut first, so nothing the picture raises while it is destroyed can call into a
  // half-destroyed image.
  FPicture->OnChange = nullptr;
  FPicture->OnProgress = nullptr;
}

// This is the canvas of the picture's bitmap, not of the screen; Paint therefore names
// TGraphicControl::Canvas explicitly.
TCanvas* TImage::Canvas() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) {
    // The cast gives null both for no graphic and for an empty one of another kind; either is
    // replaced by a bitmap of the control's size.
    if (!dynamic_cast<TBitmap*>(g)) {
      TBitmap b;
      b.SetSize(Width(), Height());
      FPicture->SetGraphic(&b);
    } else {
      static_cast<TBitmap*>(g)->SetSize(Width(), Height());
    }
    // SetGraphic may have changed the picture's graphic, so the pointer is read again.
    g = FPicture->Graphic();
  }
  auto* bmp = dynamic_cast<TBitmap*>(g);
  // A filled graphic of another kind cannot be drawn on and is left untouched.
  if (!bmp) throw EInvalidOperation("Can only modify an image if it contains a bitmap");
  return bmp->Canvas();
}

void TImage::SetStretch(bool Value) {
  FStretch = Value;
  Invalidate();
}
void TImage::SetProportional(bool Value) {
  FProportional = Value;
  Invalidate();
}
void TImage::SetCenter(bool Value) {
  FCenter = Value;
  Invalidate();
}
void TImage::SetTransparent(bool Value) {
  FTransparent = Value;
  if (TGraphic* g = FPicture->Graphic()) g->SetTransparent(Value);
  Invalidate();
}

void TImage::SetAutoSize(bool Value) {
  TGraphicControl::SetAutoSize(Value);
  // Switching it on fits the control to the current picture at once.
  if (Value) PictureChanged();
}

bool TImage::CanAutoSize(int32_t& NewWidth, int32_t& NewHeight) {
  // Without a picture the proposed size passes through unchanged.
  if (FPicture->Width() > 0 && FPicture->Height() > 0) {
    NewWidth = FPicture->Width();
    NewHeight = FPicture->Height();
  }
  return true;
}

void TImage::PictureChanged() {
  // Changes reported while Paint is drawing are ignored; otherwise a paint could ask for the next
  // one without end.
  if (FDrawing) return;
  if (TGraphic* g = FPicture->Graphic()) {
    // The value is set only if it differs, so a change event raised by this call finds nothing
    // left to set and stops there.
    if (FTransparent != g->Transparent()) g->SetTransparent(FTransparent);
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
      SetBounds(FLeft, FTop, FPicture->Width(), FPicture->Height());
  }
  Invalidate();
}

TRect TImage::DestRect() const {
  int32_t w = FPicture->Width(), h = FPicture->Height();
  int32_t cw = FWidth, ch = FHeight;
  // FProportional alone only shrinks a picture that is too large; enlarging a small one takes
  // FStretch too.
  if (FStretch || (FProportional && (w > cw || h > ch))) {
    if (FProportional && w > 0 && h > 0) {
      double xy = double(w) / h;
      // The side that runs out first sets the scale. A 200 x 100 picture in a 100 x 100 control
      // has ratio 2 against 1, so the width becomes 100 and the height 50.
      if (double(cw) / ch > xy) {
        w = static_cast<int32_t>(ch * xy);
        h = ch;
      } else {
        h = static_cast<int32_t>(cw / xy);
        w = cw;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r(0, 0, w, h);
  if (FCenter) {
    // Half the free space goes on each side, 25 above and below in that example. A picture larger
    // than the control gets negative offsets, which crop it evenly.
    int32_t dx = (cw - w) / 2, dy = (ch - h) / 2;
    r = TRect(dx, dy, dx + w, dy + h);
  }
  return r;
}

void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  FDrawing = true;
  try {
    TGraphicControl::Canvas()->StretchDraw(DestRect(), g);
  } catch (...) {
    // The flag must also be cleared when drawing throws, or PictureChanged would ignore every
    // later change.
    FDrawing = false;
    throw;
  }
  FDrawing = false;
}

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 105;
  FHeight = 105;
}

void TPaintBox::Paint() {
  TCanvas* c = Canvas();
  // The handler starts with the control's own font and colour; nothing is filled before it runs.
  c->SetFont(Font());
  c->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}

// ---------------------------------------------------------------------------
// Splitter

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  FAlign = alLeft;
  FWidth = 3;
  FHeight = 100;
  FCursor = crHSplit;
}

// Finds the visible neighbour with the same alignment whose edge touches the splitter exactly:
// with alLeft, a control at 0 with width 100 fits a splitter at 100.
TControl* TSplitter::FindControl() const {
  if (!FParent) return nullptr;
  for (int32_t i = 0; i < FParent->ControlCount(); ++i) {
    TControl* c = FParent->Controls(i);
    if (c == this || !c->Visible() || c->Align() != FAlign) continue;
    switch (FAlign) {
      case alLeft: if (c->Left() + c->Width() == FLeft) return c; break;
      case alRight: if (c->Left() == FLeft + FWidth) return c; break;
      case alTop: if (c->Top() + c->Height() == FTop) return c; break;
      case alBottom: if (c->Top() == FTop + FHeight) return c; break;
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // The neighbour is looked up at every press, since the layout may have changed; without one no
  // drag begins.
  FControl = FindControl();
  if (!FControl) return;
  FDragging = true;
  // Screen coordinates are needed because the splitter itself moves during the drag, which would
  // shift client coordinates.
  FDownPos = ClientToScreen(TPoint(X, Y));
  FStartSize = (FAlign == alLeft || FAlign == alRight) ? FControl->Width() : FControl->Height();
}

void TSplitter::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging || !FControl) return;
  TPoint p = ClientToScreen(TPoint(X, Y));
  int32_t delta = (FAlign == alLeft || FAlign == alRight) ? p.X - FDownPos.X : p.Y - FDownPos.Y;
  // A control on the right or at the bottom grows when the mouse moves left or up.
  if (FAlign == alRight || FAlign == alBottom) delta = -delta;
  // Each move counts from the size at the press, not from the last move, so limits and refused
  // steps leave no drift.
  int32_t size = std::max(FStartSize + delta, 0);
  // With MinSize 30, a size of 20 becomes 30, while 10 becomes 0 if AutoSnap is on and 30 if not.
  if (size < MinSize) size = AutoSnap && size < MinSize / 2 ? 0 : MinSize;
  bool accept = true;
  // The handler is asked after the limits are applied, and a refusal skips just this step; the
  // drag goes on.
  if (OnCanResize) OnCanResize(this, size, accept);
  if (!accept) return;
  if (FAlign == alLeft || FAlign == alRight)
    FControl->SetWidth(size);
  else
    FControl->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!FDragging) return;
  // The drag state is cleared before OnMoved, so the handler meets a splitter at rest.
  FDragging = false;
  FControl = nullptr;
  if (OnMoved) OnMoved(this);
}

void TSplitter::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

// ---------------------------------------------------------------------------
// Radio group

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner)
    : TGroupBox(AOwner), FItems(std::make_unique<TControlStrings>()) {
  // Every change of the item list brings the buttons into line with it.
  FItems->OnListChanged = [this] { UpdateButtons(); };
}

// Clearing the callback keeps the list from rebuilding buttons while the group is being destroyed.
TCustomRadioGroup::~TCustomRadioGroup() { FItems->OnListChanged = nullptr; }

TRadioButton* TCustomRadioGroup::Buttons(int32_t Index) const {
  if (Index < 0 || Index >= ButtonCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FButtons[Index];
}

void TCustomRadioGroup::UpdateButtons() {
  // SetChecked runs the button's click, and this flag makes ButtonClicked ignore it, so a rebuild
  // is not taken for a user's choice.
  FUpdating = true;
  // Only surplus buttons at the end are removed; the others stay and get new captions below.
  while (ButtonCount() > FItems->Count()) {
    // The form must not keep a removed button as its focused control.
    if (TCustomForm* form = GetParentForm(FButtons.back())) {
      if (FButtons.back()->Focused()) form->SetFocusedControl(form);
      form->DefocusControl(FButtons.back(), true);
    }
    delete FButtons.back();
    FButtons.pop_back();
  }
  while (ButtonCount() < FItems->Count()) {
    auto* b = new TRadioButton(this);
    b->SetParent(this);
    b->OnClick = [this, b](TObject*) { ButtonClicked(b); };
    FButtons.push_back(b);
  }
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    FButtons[i]->SetCaption(FItems->Get(i));
    FButtons[i]->SetChecked(i == FItemIndex);
  }
  // After removing the last of three items with index 2 selected, no button is checked and the
  // index becomes -1.
  if (FItemIndex >= ButtonCount()) FItemIndex = -1;
  FUpdating = false;
  ArrangeButtons();
}

void TCustomRadioGroup::ArrangeButtons() {
  if (FButtons.empty()) return;
  TRect r = ClientRect();
  AdjustClientRect(r);
  int32_t cols = std::max(FColumns, 1);
  // Rounded up, and at least 1 because there are buttons: 7 buttons in 3 columns need 3 rows.
  int32_t rows = (ButtonCount() + cols - 1) / cols;
  int32_t w = std::max((r.Width() - 8) / cols, 1);
  int32_t h = std::max(r.Height() / std::max(rows, 1), 1);
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    // Columns are filled from top to bottom: with 3 rows, button 4 goes to column 1, row 1.
    int32_t col = i / rows, row = i % rows;
    // Each button is 17 high and centred in its cell, after a left margin of 8.
    FButtons[i]->SetBounds(r.Left + 8 + col * w, r.Top + row * h + (h - 17) / 2, w, 17);
  }
}

void TCustomRadioGroup::BoundsChanged(bool Sized) {
  TGroupBox::BoundsChanged(Sized);
  // Button positions are relative to the group, so a plain move needs no new layout.
  if (Sized) ArrangeButtons();
}

void TCustomRadioGroup::SetColumns(int32_t Value) {
  FColumns = std::clamp(Value, 1, 16);
  ArrangeButtons();
}

void TCustomRadioGroup::SetItemIndex(int32_t Value) {
  // An index out of range clears the selection, whereas Buttons throws for one.
  if (Value < -1 || Value >= ButtonCount()) Value = -1;
  if (Value == FItemIndex) return;
  if (Value >= 0) {
    FButtons[Value]->SetChecked(true);  // the button's click runs ButtonClicked
  } else {
    // Clearing is done with the click ignored, so FItemIndex is set by hand below and Click does
    // not run.
    FUpdating = true;
    if (FItemIndex >= 0) FButtons[FItemIndex]->SetChecked(false);
    FUpdating = false;
    FItemIndex = -1;
  }
}

void TCustomRadioGroup::ButtonClicked(TRadioButton* Button) {
  // Clicks caused by UpdateButtons or by clearing the selection stop here.
  if (FUpdating) return;
  auto it = std::find(FButtons.begin(), FButtons.end(), Button);
  if (it == FButtons.end()) return;
  // The index is stored before Click, so a handler already reads the new selection.
  FItemIndex = static_cast<int32_t>(it - FButtons.begin());
  Click();
}

// ---------------------------------------------------------------------------
// Scroll box and control bar

TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FWidth = 185;
  FHeight = 41;
  // The box itself is no stop for the Tab key.
  FTabStop = false;
  FColor = clBtnFace;
}

void TScrollBox::SetBorderStyle(TBorderStyle Value) {
  FBorderStyle = Value;
  Invalidate();
}

void TScrollBox::PaintWindow(HDC DC) {
  TScrollingWinControl::PaintWindow(DC);
  // The handler runs after the inherited painting, so its drawing ends up on top.
  if (OnPaint) OnPaint(this);
}

TControlBar::TControlBar(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csAcceptsControls);
  FWidth = 100;
  FHeight = 50;
  FColor = clBtnFace;
}

void TControlBar::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}
