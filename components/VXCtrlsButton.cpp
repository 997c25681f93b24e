// The speed button of unit VXCtrls and its glyph classes.
#include <algorithm>

#include "components/VCLUtils.h"
#include "components/VXCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/Windows.h"

namespace vxctrlsbutton_cpp {
// Shared by all button glyphs. The first glyph creates the cache, and the last one to go deletes
// it once it holds no lists.
TGlyphCache* cache = nullptr;
int32_t glyphCount = 0;
}  // namespace vxctrlsbutton_cpp

// --- glyph lists ------------------------------------------------------------

TGlyphList::TGlyphList(int32_t AWidth, int32_t AHeight) : TImageList(AWidth, AHeight) {}

// Reserves a slot and returns its index. OpenBit gives the first free bit, or the size when all
// are taken: with slots 0 to 3 in use it gives 4, so a blank image is added and FUsed grows to 5.
// FCount must stay equal to the number of set bits, because ReturnList relies on it.
int32_t TGlyphList::TakeSlot() {
  int32_t slot = FUsed.OpenBit();
  if (slot >= Count()) {
    TBitmap blank;
    blank.SetSize(Width(), Height());
    slot = Add(&blank, nullptr);
    FUsed.SetSize(Count());
  }
  FUsed.SetBits(slot, true);
  ++FCount;
  return slot;
}

int32_t TGlyphList::AddGlyph(TBitmap* Image, TBitmap* Mask) {
  // The slot already holds an image, blank or left over, so the new one replaces it and no other
  // index moves.
  const int32_t slot = TakeSlot();
  Replace(slot, Image, Mask);
  return slot;
}

int32_t TGlyphList::AddGlyphMasked(TBitmap* Image, TColor MaskColor) {
  const int32_t slot = TakeSlot();
  ReplaceMasked(slot, Image, MaskColor);
  return slot;
}

void TGlyphList::DeleteGlyph(int32_t Index) {
  // An index out of range or already free is ignored, so a second delete cannot lower FCount
  // twice. The image itself stays until the slot is used again.
  if (Index < 0 || Index >= FUsed.Size() || !FUsed.Bits(Index)) return;
  FUsed.SetBits(Index, false);
  --FCount;
}

TGlyphCache::~TGlyphCache() {
  for (TGlyphList* l : FLists) delete l;
}

// The cache owns the list it returns, and buttons with glyphs of the same size share it. Callers
// give it back through ReturnList.
TGlyphList* TGlyphCache::GetList(int32_t AWidth, int32_t AHeight) {
  for (auto it = FLists.rbegin(); it != FLists.rend(); ++it)
    if ((*it)->Width() == AWidth && (*it)->Height() == AHeight) return *it;
  FLists.push_back(new TGlyphList(AWidth, AHeight));
  return FLists.back();
}

void TGlyphCache::ReturnList(TGlyphList* List) {
  // A list still holding another button's images is kept. After this call the caller must drop its
  // pointer, since the list may be gone.
  if (!List || List->UsedCount() != 0) return;
  auto it = std::find(FLists.begin(), FLists.end(), List);
  if (it == FLists.end()) return;
  FLists.erase(it);
  delete List;
}

TGlyphCache* GlyphCache() { return vxctrlsbutton_cpp::cache; }

// --- drawing helpers --------------------------------------------------------

TColor MapToGray(TColor Color, TColor TransparentColor) {
  // System colours are resolved before comparing, so clBtnFace also matches a pixel that holds its
  // actual RGB value.
  const TColor c = ColorToRGB(Color);
  if (c == ColorToRGB(TransparentColor) || c == ColorToRGB(clBtnFace)) return Color;
  const int32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  // The weights add up to 256, so white stays 255. R 200, G 100 and B 50 give 31850 >> 8 = 124.
  const int32_t grey = (r * 77 + g * 150 + b * 29) >> 8;
  return TColor(grey | grey << 8 | grey << 16);
}

// Each Frame3D call draws one ring and shrinks r by it, and one more pixel comes off at the end. A
// raised 25 x 25 button in the new look leaves (3, 3, 22, 22), a flat one (2, 2, 23, 23).
TRect DrawButtonFrame(TCanvas* Canvas, const TRect& Client, bool IsDown, TButtonStyle Style, bool Flat) {
  TRect r = Client;
  const bool newLook = Style == bsNew || (Style == bsAutoDetect && NewStyleControls);
  if (IsDown) {
    if (newLook) {
      Frame3D(Canvas, r, clWindowFrame, clBtnHighlight, 1);
      if (!Flat) Frame3D(Canvas, r, clBtnShadow, clBtnFace, 1);
    } else if (Flat) {
      Frame3D(Canvas, r, clWindowFrame, clBtnHighlight, 1);
    } else {
      Frame3D(Canvas, r, clWindowFrame, clWindowFrame, 1);
      // The old pressed look has no light edge, only a shadow line along the left and top. It lies
      // in the pixel row and column that the final inset removes from the result.
      Canvas->Pen()->SetColor(clBtnShadow);
      Canvas->MoveTo(r.Left, r.Bottom - 1);
      Canvas->LineTo(r.Left, r.Top);
      Canvas->LineTo(r.Right, r.Top);
    }
  } else if (newLook) {
    if (!Flat) {
      Frame3D(Canvas, r, clBtnHighlight, clWindowFrame, 1);
      Frame3D(Canvas, r, clBtnFace, clBtnShadow, 1);
    } else {
      Frame3D(Canvas, r, clBtnHighlight, clBtnShadow, 1);
    }
  } else if (!Flat) {
    Frame3D(Canvas, r, clWindowFrame, clWindowFrame, 1);
    Frame3D(Canvas, r, clBtnHighlight, clBtnShadow, 1);
  } else {
    Frame3D(Canvas, r, clBtnHighlight, clWindowFrame, 1);
  }
  return TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
}

void DrawPopupMark(TCanvas* Canvas, int32_t X, int32_t Y, bool Disabled) {
  auto mark = [&](int32_t x, int32_t y, TColor c) {
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t i = row; i < 7 - row; ++i) Canvas->SetPixels(x + i, y - 1 + row, c);
  };
  if (Disabled) {
    // The highlight copy, one pixel right and down, comes first so that the shadow-coloured mark
    // covers it where they overlap.
    mark(X + 1, Y + 1, clBtnHighlight);
    mark(X, Y, clBtnShadow);
  } else {
    mark(X, Y, clBtnText);
  }
}

// --- the button glyph -------------------------------------------------------

TVxButtonGlyph::TVxButtonGlyph() : FOriginal(std::make_unique<TBitmap>()) {
  // Any change to the bitmap, including an Assign or an edit through Glyph(), drops the images
  // made from the old picture.
  FOriginal->OnChange = [this](TObject*) { GlyphChanged(); };
  if (!vxctrlsbutton_cpp::cache) vxctrlsbutton_cpp::cache = new TGlyphCache();
  ++vxctrlsbutton_cpp::glyphCount;
}

TVxButtonGlyph::~TVxButtonGlyph() {
  // The handler goes first, so that nothing calls back into this object while it is being
  // destroyed. ReleaseGlyphs then returns the list, which lets ListCount reach 0 for the check
  // below.
  FOriginal->OnChange = nullptr;
  ReleaseGlyphs();
  if (--vxctrlsbutton_cpp::glyphCount == 0 && vxctrlsbutton_cpp::cache &&
      vxctrlsbutton_cpp::cache->ListCount() == 0) {
    delete vxctrlsbutton_cpp::cache;
    vxctrlsbutton_cpp::cache = nullptr;
  }
}

// Assign triggers GlyphChanged, which works out the transparent colour and the number of parts and
// runs OnChange.
void TVxButtonGlyph::SetGlyph(TBitmap* Value) {
  ReleaseGlyphs();
  FOriginal->Assign(Value);
}

// Values of 0 or less are ignored and values above 5 become 5, one part per button state. The
// images must be released because the width of a part depends on the count.
void TVxButtonGlyph::SetNumGlyphs(int32_t Value) {
  if (Value <= 0) return;
  Value = std::min(Value, 5);
  if (Value == FNumGlyphs) return;
  ReleaseGlyphs();
  FNumGlyphs = Value;
  if (OnChange) OnChange(this);
}

void TVxButtonGlyph::GlyphChanged() {
  ReleaseGlyphs();
  const int32_t w = FOriginal->Width(), h = FOriginal->Height();
  // The height is the divisor below, so a bitmap without height is left out.
  if (h > 0) {
    // The palette-relative bit is removed, so that the colour compares equal to plain RGB pixel
    // values.
    TransparentColor = FOriginal->TransparentColor() & ~0x02000000;
    // A strip of square parts sets the count itself: 64 x 16 gives 4, while 96 x 16 would give 6
    // and falls back to 1. A width that is no multiple of the height keeps the old count. A count
    // meant to differ must therefore be set after the bitmap.
    if (w % h == 0) {
      FNumGlyphs = w / h;
      if (FNumGlyphs > 5) FNumGlyphs = 1;
    }
  }
  if (OnChange) OnChange(this);
}

// Keeps the rule that without a list all indexes are -1. The pointer is cleared because ReturnList
// deletes a list that has become empty.
void TVxButtonGlyph::ReleaseGlyphs() {
  if (FGlyphList) {
    for (int32_t& i : FIndexes) {
      if (i >= 0) FGlyphList->DeleteGlyph(i);
      i = -1;
    }
    if (vxctrlsbutton_cpp::cache) vxctrlsbutton_cpp::cache->ReturnList(FGlyphList);
    FGlyphList = nullptr;
  }
}

// Makes the image for a state on first use and keeps its index in FIndexes until ReleaseGlyphs. An
// empty bitmap, or one narrower than its number of parts, gives -1.
int32_t TVxButtonGlyph::CreateButtonGlyph(TVxButtonState State) {
  // Without a part of its own the pressed state shares the image of rbsUp, so no second slot is
  // taken.
  if (State == rbsDown && FNumGlyphs < 3) State = rbsUp;
  if (FIndexes[State] >= 0) return FIndexes[State];
  if (FOriginal->Empty() || FOriginal->Width() == 0 || FOriginal->Height() == 0) return -1;
  const int32_t w = FOriginal->Width() / FNumGlyphs, h = FOriginal->Height();
  if (w <= 0) return -1;
  if (!vxctrlsbutton_cpp::cache) vxctrlsbutton_cpp::cache = new TGlyphCache();
  if (!FGlyphList) FGlyphList = vxctrlsbutton_cpp::cache->GetList(w, h);
  TBitmap part;
  part.SetSize(w, h);
  part.Canvas()->Brush()->SetColor(clBtnFace);
  part.Canvas()->FillRect(TRect(0, 0, w, h));
  // Parts lie in the order of the states. With 2 parts, rbsDisabled (1) takes part 1 and
  // rbsExclusive (3) falls back to part 0.
  const int32_t index = State < FNumGlyphs ? int32_t(State) : 0;
  if (State == rbsDisabled && FNumGlyphs == 1) {
    // MakeDisabledBitmap hands over ownership. Its background is the button face, so that colour
    // becomes the mask here and not TransparentColor.
    std::unique_ptr<TBitmap> disabled(MakeDisabledBitmap(FOriginal.get(), clBlack));
    FIndexes[State] = FGlyphList->AddGlyphMasked(disabled.get(), clBtnFace);
  } else if (State == rbsInactive && FNumGlyphs < 5) {
    // With fewer than 5 parts the inactive look is a grey copy of part 0. MapToGray leaves the
    // transparent colour alone, so the mask still finds it afterwards.
    part.Canvas()->CopyRect(TRect(0, 0, w, h), FOriginal->Canvas(), TRect(0, 0, w, h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        part.Canvas()->SetPixels(x, y, MapToGray(part.Canvas()->Pixels(x, y), TransparentColor));
    FIndexes[State] = FGlyphList->AddGlyphMasked(&part, TransparentColor);
  } else {
    // In a 64 x 16 strip of 4 parts, rbsDown (2) copies the columns from 32 up to 48.
    part.Canvas()->CopyRect(TRect(0, 0, w, h), FOriginal->Canvas(), TRect(index * w, 0, index * w + w, h));
    FIndexes[State] = FGlyphList->AddGlyphMasked(&part, TransparentColor);
  }
  // The list now holds the image, so the original can give up its bitmap handle until it is needed
  // again.
  FOriginal->Dormant();
  return FIndexes[State];
}

// Works in coordinates that start at 0, 0 and adds Client's corner at the end. A Margin of -1
// centres glyph and caption together, and a Spacing of -1 shares out the free space.
void TVxButtonGlyph::CalcButtonLayout(TCanvas* Canvas, const TRect& Client, std::string& Caption,
                                      TButtonLayout Layout, int32_t Margin, int32_t Spacing, bool PopupMark,
                                      TPoint& GlyphPos, TRect& TextBounds, UINT Flags) {
  const int32_t cw = Client.Width(), ch = Client.Height();
  int32_t gw = 0, gh = 0;
  if (!FOriginal->Empty()) {
    gw = FOriginal->Width() / FNumGlyphs;
    gh = FOriginal->Height();
  }
  const bool side = Layout == blGlyphLeft || Layout == blGlyphRight;
  int32_t roomW, roomH;
  if (side) {
    // Room for the caption beside the glyph: width 100, glyph 16, Margin -1, Spacing 4 and a
    // drop-down mark leave 100 - 16 - 4 - 9 = 71.
    roomW = cw - gw - (Margin != -1 ? Margin : 0) - (Spacing != -1 ? Spacing : 0) - (PopupMark ? 9 : 0);
    roomH = ch;
  } else {
    roomW = cw;
    roomH = ch - gh - (Margin != -1 ? Margin : 0) - (Spacing != -1 ? Spacing : 0);
  }
  roomW = std::max(roomW, 0);
  roomH = std::max(roomH, 0);
  // The caption: each line cut to the room unless it wraps, at most 255 characters.
  if (!WordWrap) {
    std::string out, line;
    size_t start = 0;
    // "ab\ncd" gives the lines at 0 and 3, and then start is 6, past the size of 5, which ends the
    // loop. Using <= lets an empty last line through as well.
    while (start <= Caption.size()) {
      size_t end = Caption.find('\n', start);
      if (end == std::string::npos) end = Caption.size();
      line = Caption.substr(start, end - start);
      if (!out.empty() || start > 0) out += "\n";
      out += ShortenTextToWidth(line, Canvas, roomW);
      start = end + 1;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    Caption = out;
  }
  if (Caption.size() > 255) Caption.resize(255);
  if (!Caption.empty()) {
    TextBounds = TRect(0, 0, roomW, 0);
    DrawText(Canvas->Handle(), Caption.c_str(), -1, &TextBounds,
             DT_CALCRECT | DT_CENTER | DT_VCENTER | (WordWrap ? DT_WORDBREAK : 0) | Flags);
  } else {
    TextBounds = TRect(0, 0, 0, 0);
  }
  // Wrapped text can be higher than the room, so its bounds are cut to it.
  TextBounds.Bottom = std::min(TextBounds.Bottom, TextBounds.Top + roomH);
  TextBounds.Right = std::min(TextBounds.Right, TextBounds.Left + roomW);
  int32_t tw = TextBounds.Width(), th = TextBounds.Height();
  if (PopupMark) {
    // The mark widens whatever it follows: the caption when there is no glyph or the glyph is on
    // the left, otherwise the glyph. Centring then takes the mark into account.
    if (gw == 0 || Layout == blGlyphLeft)
      tw += 9;
    else
      gw += 6;
  }
  // Centres across the layout direction; the position along it is set by the switch below.
  if (side) {
    GlyphPos.Y = ch / 2 - gh / 2;
    TextBounds.Top = ch / 2 - th / 2;
  } else {
    GlyphPos.X = cw / 2 - gw / 2;
    TextBounds.Left = cw / 2 - tw / 2;
  }
  // With only one of the two present there is nothing to keep apart.
  if (tw == 0 || gw == 0) Spacing = 0;
  const int32_t extent = side ? cw : ch, gext = side ? gw : gh, text = side ? tw : th;
  // For an extent of 100, a glyph of 16 and a text of 40: both -1 give 44 / 3 = 14 for each;
  // Spacing 4 gives Margin 50 - 30 = 20; Margin 5 with Spacing -1 gives Spacing 39 - 20 = 19.
  if (Margin == -1) {
    if (Spacing == -1) {
      Margin = (extent - gext - text) / 3;
      Spacing = Margin;
    } else {
      Margin = extent / 2 - (gext + Spacing + text) / 2;
    }
  } else if (Spacing == -1) {
    Spacing = (extent - Margin - gext) / 2 - text / 2;
  }
  switch (Layout) {
    case blGlyphLeft:
      GlyphPos.X = Margin;
      TextBounds.Left = Margin + gw + Spacing;
      break;
    case blGlyphRight:
      GlyphPos.X = cw - Margin - gw;
      TextBounds.Left = GlyphPos.X - Spacing - tw;
      break;
    case blGlyphTop:
      GlyphPos.Y = Margin;
      TextBounds.Top = Margin + gh + Spacing;
      break;
    case blGlyphBottom:
      GlyphPos.Y = ch - Margin - gh;
      TextBounds.Top = GlyphPos.Y - Spacing - th;
      break;
  }
  // Left and Top have moved since the text was measured, so the far edges are set again from the
  // size.
  TextBounds.Right = TextBounds.Left + tw;
  TextBounds.Bottom = TextBounds.Top + th;
  GlyphPos.X += Client.Left;
  GlyphPos.Y += Client.Top;
  OffsetRect(&TextBounds, Client.Left, Client.Top);
}

TRect TVxButtonGlyph::Draw(TCanvas* Canvas, const TRect& Client, const std::string& Caption, TButtonLayout Layout,
                           int32_t Margin, int32_t Spacing, bool PopupMark, TVxButtonState State, UINT Flags) {
  // CalcButtonLayout may shorten the text, so it works on a copy and the button's caption stays
  // whole.
  std::string text = Caption;
  TPoint glyphPos;
  TRect textBounds;
  CalcButtonLayout(Canvas, Client, text, Layout, Margin, Spacing, PopupMark, glyphPos, textBounds, Flags);
  int32_t drawnW = 0, drawnH = 0;
  // This call must come before FGlyphList is used, because it may be what obtains the list. With
  // -1 no glyph is drawn and drawnW stays 0, which also decides where the mark goes.
  const int32_t index = CreateButtonGlyph(State);
  if (index >= 0 && FGlyphList) {
    FGlyphList->Draw(Canvas, glyphPos.X, glyphPos.Y, index, true);
    drawnW = FGlyphList->Width();
    drawnH = FGlyphList->Height();
  }
  // The caption
  Canvas->Brush()->SetStyle(bsClear);
  const UINT format = DT_VCENTER | (WordWrap ? DT_WORDBREAK : 0) | Flags;
  if (!text.empty()) {
    TRect r = textBounds;
    if (State == rbsDisabled) {
      // A disabled caption is drawn twice: in the highlight colour one pixel right and down, then
      // in the shadow colour in place.
      OffsetRect(&r, 1, 1);
      Canvas->Font()->SetColor(clBtnHighlight);
      DrawText(Canvas->Handle(), text.c_str(), -1, &r, format);
      OffsetRect(&r, -1, -1);
      Canvas->Font()->SetColor(clBtnShadow);
    }
    DrawText(Canvas->Handle(), text.c_str(), -1, &r, format);
  }
  if (PopupMark) {
    const bool disabled = State == rbsDisabled;
    // The mark goes beside the drawn glyph, or else after the caption, or else to the middle: in a
    // client from 0 to 25 it starts at (25 - 7) / 2 = 9.
    if (Layout != blGlyphLeft && drawnW > 0)
      DrawPopupMark(Canvas, glyphPos.X + drawnW + 1, glyphPos.Y + drawnH / 2, disabled);
    else if (!text.empty())
      DrawPopupMark(Canvas, textBounds.Right + 3, textBounds.Top + textBounds.Height() / 2, disabled);
    else
      DrawPopupMark(Canvas, (Client.Left + Client.Right - 7) / 2, textBounds.Top + textBounds.Height() / 2,
                    disabled);
  }
  return textBounds;
}

// --- the speed button -------------------------------------------------------

TVxSpeedButton::TVxSpeedButton(TComponent* AOwner)
    : TGraphicControl(AOwner), FGlyph(std::make_unique<TVxButtonGlyph>()), FBuffer(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 25, 25);
  ControlStyle = TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks, csReplicatable};
  SetParentFont(true);
  SetShowHint(true);  // also ParentShowHint off
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

TVxSpeedButton::~TVxSpeedButton() {
  // The glyph is destroyed after this body, so its callback is cut off before the button goes.
  FGlyph->OnChange = nullptr;
  if (FDropDownMenu) FDropDownMenu->RemoveFreeNotification(this);
}

void TVxSpeedButton::SetGlyph(TBitmap* Value) {
  FGlyph->SetGlyph(Value);
  Invalidate();
}

void TVxSpeedButton::SetNumGlyphs(int32_t Value) {
  FGlyph->SetNumGlyphs(Value);
  Invalidate();
}

void TVxSpeedButton::SetAlignment(TAlignment Value) {
  FGlyph->Alignment = Value;
  Invalidate();
}

void TVxSpeedButton::SetWordWrap(bool Value) {
  FGlyph->WordWrap = Value;
  Invalidate();
}

void TVxSpeedButton::SetLayout(TButtonLayout Value) {
  FLayout = Value;
  Invalidate();
}

void TVxSpeedButton::SetSpacing(int32_t Value) {
  FSpacing = Value;
  Invalidate();
}

void TVxSpeedButton::SetMargin(int32_t Value) {
  // -1 stands for centring and is the lowest value accepted; anything smaller leaves the margin
  // unchanged.
  if (Value < -1) return;
  FMargin = Value;
  Invalidate();
}

void TVxSpeedButton::SetStyle(TButtonStyle Value) {
  FStyle = Value;
  Invalidate();
}

void TVxSpeedButton::SetFlat(bool Value) {
  FFlat = Value;
  Invalidate();
}

void TVxSpeedButton::SetGrayedInactive(bool Value) {
  FGrayedInactive = Value;
  Invalidate();
}

void TVxSpeedButton::SetMarkDropDown(bool Value) {
  FMarkDropDown = Value;
  Invalidate();
}

void TVxSpeedButton::SetTransparent(bool Value) {
  FTransparent = Value;
  Invalidate();
}

void TVxSpeedButton::SetDropDownMenu(TPopupMenu* Value) {
  // The button only refers to the menu. The free notification lets Notification clear the pointer
  // if the menu is destroyed first.
  if (FDropDownMenu) FDropDownMenu->RemoveFreeNotification(this);
  FDropDownMenu = Value;
  if (Value) Value->FreeNotification(this);
  if (FMarkDropDown) Invalidate();
}

void TVxSpeedButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDropDownMenu) {
    FDropDownMenu = nullptr;
    Invalidate();
  }
}

// Only switching off acts at once, by deleting the timer; after switching on, the next MouseDown
// creates it.
void TVxSpeedButton::SetAllowTimer(bool Value) {
  FAllowTimer = Value;
  if (!Value && FRepeatTimer) {
    delete FRepeatTimer;
    FRepeatTimer = nullptr;
  }
}

void TVxSpeedButton::SetGroupIndex(int32_t Value) {
  FGroupIndex = Value;
  UpdateExclusive();
}

void TVxSpeedButton::SetAllowAllUp(bool Value) {
  FAllowAllUp = Value;
  UpdateExclusive();
}

void TVxSpeedButton::SetDown(bool Value) {
  // A button outside a group cannot stay down.
  if (FGroupIndex == 0) Value = false;
  // Without AllowAllUp a pressed button cannot be released here; it comes up only when another
  // button of the group goes down and sends CM_BUTTONPRESSED.
  if (Value == FDown || (FDown && !FAllowAllUp)) return;
  FDown = Value;
  if (Value) {
    if (FState == rbsUp) Invalidate();
    FState = rbsExclusive;
  } else {
    FState = rbsUp;
  }
  Repaint();
  // FDown must already be set at this point, because the other buttons read it from the sender
  // during the broadcast.
  if (Value) UpdateExclusive();
}

// Tells the parent's controls about this button: WParam is the group and LParam the sender. The
// sender gets the message too and skips itself in WndProc.
void TVxSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !Parent()) return;
  TMessage m;
  m.Msg = CM_BUTTONPRESSED;
  m.WParam = WPARAM(FGroupIndex);
  m.LParam = LPARAM(reinterpret_cast<uintptr_t>(this));
  Parent()->Broadcast(m);
}

void TVxSpeedButton::Loaded() {
  TGraphicControl::Loaded();
  // Makes the image for the first look ahead of the first Paint.
  FGlyph->CreateButtonGlyph(!Enabled() ? rbsDisabled : FFlat ? rbsInactive : rbsUp);
}

bool TVxSpeedButton::Inside(int32_t X, int32_t Y) {
  return X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
}

// For a 25 x 25 button, dmpBottom gives (-1, 25), (12, 25) or (26, 25) for left, centre and right
// alignment. dmpRight gives (25, -1) for left and (-1, -1) for right alignment.
TPoint TVxSpeedButton::DropDownMenuOrigin() {
  if (!FDropDownMenu) return TPoint(0, 0);
  const int32_t w = Width(), h = Height();
  const TPopupAlignment a = FDropDownMenu->Alignment;
  if (MenuPosition == dmpBottom) return TPoint(a == paLeft ? -1 : a == paRight ? w + 1 : w / 2, h);
  if (a == paCenter) return TPoint(w / 2, h);
  return TPoint(a == paLeft ? w : -1, -1);
}

// Manual opens the menu even when its AutoPopup is off, but never in the designer. Popup returns
// once the menu has closed.
bool TVxSpeedButton::CheckMenuDropdown(TPoint Pos, bool Manual) {
  if (ComponentState().Contains(csDesigning) || !FDropDownMenu || (!FDropDownMenu->AutoPopup && !Manual))
    return false;
  FDropDownMenu->PopupComponent = this;
  const TPoint p = ClientToScreen(Pos);
  FDropDownMenu->Popup(p.X, p.Y);
  return true;
}

void TVxSpeedButton::Click() {
  // The form's result is set before the handler runs, so OnClick can still change it.
  if (TCustomForm* form = GetParentForm(this)) form->ModalResult = ModalResult;
  if (!OnClick && FActionLink)
    FActionLink->Execute();
  else
    TGraphicControl::Click();
}

void TVxSpeedButton::SetAction(TBasicAction* Value) {
  LinkAction(FActionLink, Value, [this](TBasicAction* a, bool CheckDefaults) { ActionChange(a, CheckDefaults); });
}

void TVxSpeedButton::ActionChange(TObject* Sender, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Sender);
  if (!a) return;
  ApplyActionToControl(this, a, CheckDefaults);
  // With CheckDefaults a button that is already down keeps its state and does not follow the
  // action.
  if (FGroupIndex != 0 && (!CheckDefaults || !FDown)) SetDown(a->Checked());
  TBitmap image;
  // A glyph set on the button wins over the action's image.
  if (Glyph()->Empty() && GetActionGlyph(a, &image)) SetGlyph(&image);
}

void TVxSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Presses that arrive while the drop-down menu is open are ignored.
  if (FMenuTracking) return;
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (!FMouseInside && Enabled()) {
    FMouseInside = true;
    Repaint();
  }
  if (Button != mbLeft || !Enabled()) return;
  // A button that is already latched keeps its rbsExclusive look while pressed.
  if (!FDown) {
    FState = rbsDown;
    Repaint();
  }
  // Both flags must be on before the menu opens: ButtonUp acts only while FDragging is set, and
  // FMenuTracking keeps it from calling Click.
  FDragging = true;
  FMenuTracking = true;
  try {
    if (CheckMenuDropdown(DropDownMenuOrigin(), false)) {
      // -1, -1 lies outside the button, so this counts as a release without a click.
      ButtonUp(mbLeft, -1, -1);
      // The click that closed the menu does not press the button again.
      MSG m{};
      HWND h = Parent() ? Parent()->Handle() : nullptr;
      if (h && PeekMessage(&m, h, 0, 0, PM_NOREMOVE) &&
          (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK)) {
        // The button has no window of its own, so the waiting click is addressed to the parent and
        // its position is converted from there. A click elsewhere on the parent stays in the
        // queue.
        const TPoint p = ScreenToClient(Parent()->ClientToScreen(TPoint(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam))));
        if (Inside(p.X, p.Y)) DiscardPendingMessage(h, m.message);
      }
    }
  } catch (...) {
    // Left on, the flag would make the button ignore every later press.
    FMenuTracking = false;
    throw;
  }
  FMenuTracking = false;
  if (FAllowTimer) {
    if (!FRepeatTimer) {
      FRepeatTimer = new TTimer(this);
      FRepeatTimer->OnTimer = [this](TObject*) { TimerExpired(); };
    }
    // Switching off and on starts the full InitPause again; TimerExpired then changes to the
    // shorter RepeatInterval.
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->SetInterval(InitPause);
    FRepeatTimer->SetEnabled(true);
  }
}

void TVxSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  // A latched button stays rbsExclusive wherever the mouse goes; others switch between rbsDown and
  // rbsUp as the cursor crosses the edge.
  const TVxButtonState s = Inside(X, Y) ? (FDown ? rbsExclusive : rbsDown) : (FDown ? rbsExclusive : rbsUp);
  if (s != FState) {
    FState = s;
    Repaint();
  }
}

void TVxSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  ButtonUp(Button, X, Y);
  if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
}

// Ends a press, whether it comes from MouseUp or from a closed menu. The order is state, repaint,
// Click, so the handler runs with the button already in its new state.
void TVxSpeedButton::ButtonUp(TMouseButton Button, int32_t X, int32_t Y) {
  if (Button != mbLeft || !FDragging) {
    UpdateTracking();
    return;
  }
  FDragging = false;
  const bool inside = Inside(X, Y);
  if (FGroupIndex == 0) {
    FState = rbsUp;
    // UpdateTracking below then enters the button anew, and OnMouseEnter runs again if the cursor
    // is still over it.
    FMouseInside = false;
    if (inside)
      Repaint();
    else
      Invalidate();
  } else if (inside) {
    // SetDown refuses to release the last pressed button unless AllowAllUp is on; the repaint
    // below then covers the case where nothing changed.
    SetDown(!FDown);
    if (FDown) Repaint();
  } else {
    if (FDown) FState = rbsExclusive;
    Repaint();
  }
  if (inside && !FMenuTracking) Click();
  UpdateTracking();
}

void TVxSpeedButton::TimerExpired() {
  FRepeatTimer->SetInterval(RepeatInterval);
  // Clicks repeat only while the button looks pressed and holds the mouse, so dragging off it
  // pauses them and dragging back resumes them.
  if (FState == rbsDown && GetCaptureControl() == this) {
    try {
      Click();
    } catch (...) {
      // Stops the repetition, or a failing handler would raise its error again at each tick.
      FRepeatTimer->SetEnabled(false);
      throw;
    }
  }
}

void TVxSpeedButton::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TVxSpeedButton::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TVxSpeedButton::UpdateTracking() {
  const bool was = FMouseInside;
  FMouseInside = MouseOverControl(this);
  if (FMouseInside == was) return;
  // Only the flat look depends on the mouse, so other buttons need no repaint.
  if (FFlat) Invalidate();
  if (FMouseInside)
    MouseEnter();
  else
    MouseLeave();
}

void TVxSpeedButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_BUTTONPRESSED: {
      auto* sender = reinterpret_cast<TVxSpeedButton*>(static_cast<uintptr_t>(Message.LParam));
      if (int32_t(Message.WParam) == FGroupIndex && sender != this && sender && Parent() &&
          Parent()->HandleAllocated()) {
        // AllowAllUp holds for the whole group, so the others take over the sender's value even
        // when the sender is not down.
        FAllowAllUp = sender->FAllowAllUp;
        // Keeps at most one button of the group down. The fields are set directly, because SetDown
        // would refuse without AllowAllUp.
        if (sender->FDown && FDown) {
          FDown = false;
          FState = rbsUp;
          Invalidate();
        }
      }
      return;
    }
    case CM_MOUSEENTER:
      if (Enabled() && !FMouseInside && ActiveWindowIsOwn()) {
        FMouseInside = true;
        if (FFlat) Repaint();
        MouseEnter();
      }
      break;
    case CM_MOUSELEAVE:
      // During a press the mouse counts as inside; ButtonUp checks the real position afterwards.
      if (FMouseInside && Enabled() && !FDragging) {
        FMouseInside = false;
        if (FFlat) Invalidate();
        MouseLeave();
      }
      break;
    case CM_DIALOGCHAR:
      if (IsAccel(char32_t(Message.WParam), Caption()) && Enabled() && Visible() && Parent() &&
          Parent()->Showing()) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_ENABLEDCHANGED:
      FGlyph->CreateButtonGlyph(!Enabled() ? rbsDisabled : FFlat ? rbsInactive : rbsUp);
      UpdateTracking();
      Repaint();
      break;
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED: Invalidate(); break;
    case WM_LBUTTONDBLCLK:
      // A double click while the menu is open is swallowed before the inherited handling can see
      // it.
      if (FMenuTracking) return;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // The inherited handling may take time or move the cursor, so tracking is updated after it;
      // the return keeps it from running twice.
      TGraphicControl::WndProc(Message);
      UpdateTracking();
      return;
    default: break;
  }
  TGraphicControl::WndProc(Message);
}

void TVxSpeedButton::Paint() {
  // FState follows Enabled here, at paint time. When the button is enabled again, FDown tells
  // whether it was latched.
  if (!Enabled()) {
    FState = rbsDisabled;
    FDragging = false;
  } else if (FState == rbsDisabled) {
    FState = FDown && FGroupIndex != 0 ? rbsExclusive : rbsUp;
  }
  TVxButtonState paintState = FState;
  // A flat button without the mouse over it is painted as inactive, except in the designer, where
  // its frame stays visible.
  if (FFlat && !FMouseInside && !ComponentState().Contains(csDesigning)) paintState = rbsInactive;
  const int32_t w = Width(), h = Height();
  // The whole button is built in a buffer and reaches the screen in one step.
  FBuffer->SetSize(w, h);
  TCanvas* c = FBuffer->Canvas();
  // Copied on each paint, because drawing a disabled caption changes the colour of the buffer's
  // font.
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, w, h));
  if (FTransparent) PaintParentBackground(this, c);
  TRect r(0, 0, w, h);
  // A flat button without a frame is inset by 2, the same as a flat frame takes, so the glyph does
  // not move when the mouse enters. A latched button keeps its frame.
  if (paintState != rbsInactive || FState == rbsExclusive)
    r = DrawButtonFrame(c, r, FState == rbsDown || FState == rbsExclusive, FStyle, FFlat);
  else if (FFlat)
    r = TRect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
  if (FState == rbsExclusive && !FTransparent && (!FFlat || paintState == rbsInactive)) {
    // The latched look: a checker of button face and highlight.
    c->Brush()->SetBitmap(AllocPatternBitmap(clBtnFace, clBtnHighlight));
    // Grown by 1 to cover the extra pixel that DrawButtonFrame leaves free inside its frame.
    c->FillRect(TRect(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1));
    // The buffer's brush outlives this call, so the pattern must not stay in it for the next
    // paint.
    c->Brush()->SetBitmap(nullptr);
  }
  // A pressed or latched button shows its content one pixel right and down.
  if (FState == rbsDown || FState == rbsExclusive) OffsetRect(&r, 1, 1);
  // Without GrayedInactive a flat button at rest keeps its coloured glyph. A disabled one keeps
  // the disabled glyph even when paintState is rbsInactive.
  const TVxButtonState glyphState = FGrayedInactive && FState != rbsDisabled ? paintState : FState;
  PaintImage(c, r, FMarkDropDown && FDropDownMenu, glyphState);
  Canvas()->Draw(0, 0, FBuffer.get());
}

void TVxSpeedButton::PaintImage(TCanvas* ACanvas, const TRect& ARect, bool PopupMark, TVxButtonState AState) {
  const UINT align = Alignment() == taLeftJustify ? DT_LEFT : Alignment() == taRightJustify ? DT_RIGHT : DT_CENTER;
  FGlyph->Draw(ACanvas, ARect, Caption(), FLayout, FMargin, FSpacing, PopupMark, AState, align);
}
