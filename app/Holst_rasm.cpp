#include "app/Holst_rasm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/Im_rasm.h"
#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "gfx32/Gfx32_UncachedCopy.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SysUtils.h"

THolst* Holst = nullptr;

namespace holst_rasm_cpp {

constexpr int32_t kNarrowWidth = 241;
constexpr int32_t kWideWidth = 544;

// Background takes Picture's pixels, master alpha and outer colour, and
// keeps its own stretch filter and draw mode.
void TakePixelsKeepingFilterAndMode(TBitmap32& Background, TBitmap32& Picture) {
  const TStretchFilter filter = Background.StretchFilter();
  const TDrawMode mode = Background.DrawMode();
  TakePicture(Background, Picture);
  Background.SetStretchFilter(filter);
  Background.SetDrawMode(mode);
}

}  // namespace holst_rasm_cpp

using namespace holst_rasm_cpp;

void PlacePicture(TBitmap32& Dst, const TBitmap32& Src, int32_t X, int32_t Y, TColor32 Fill, TBitmap32* Twin) {
  const int32_t w = Dst.Width(), h = Dst.Height(), sw = Src.Width(), sh = Src.Height();
  if (w <= 0 || h <= 0) return;
  if (Twin && (Twin->Width() != w || Twin->Height() != h))
    throw Exception("The twin of a placed picture must have the picture's size.");
  // The columns of Dst that Src covers (none when it lies beside Dst).
  const int32_t l = std::clamp(X, 0, w), r = std::max(l, std::clamp(X + sw, 0, w));
  // A picture too large for the cache is written past it: its lines are
  // not read from memory only to be overwritten.
  const bool uncached = CopyPastCache(size_t(w) * size_t(h) * 4);
  TColor32* const outs[2] = {Dst.Bits(), Twin ? Twin->Bits() : nullptr};
  const TColor32* src = Src.Bits();
  auto fill = [&](TColor32* D, size_t Count) {
    if (uncached)
      FillDwordsPastCache(D, Fill, Count);
    else
      std::fill(D, D + Count, Fill);
  };
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    for (int32_t y = First; y < Last; ++y) {
      const int32_t sy = y - Y;
      const bool covered = sy >= 0 && sy < sh && l < r;
      const TColor32* s = covered ? src + size_t(sy) * size_t(sw) + (l - X) : nullptr;
      // The twin's row is written right after Dst's, from the source row
      // that the first copy has just brought into the cache.
      for (TColor32* out : outs) {
        if (!out) continue;
        TColor32* d = out + size_t(y) * size_t(w);
        if (!covered) {
          fill(d, size_t(w));
          continue;
        }
        fill(d, size_t(l));
        if (uncached)
          CopyDwordsPastCache(d + l, s, size_t(r - l));
        else
          std::memcpy(d + l, s, size_t(r - l) * 4);
        fill(d + r, size_t(w - r));
      }
    }
    if (uncached) EndCopiesPastCache();
  });
  Dst.Changed();
  if (Twin) Twin->Changed();
}

void PlaceAsBackground(TBitmap32& Background, TBitmap32* Unframed, int32_t W, int32_t H,
                       const std::function<const TBitmap32&()>& Source, int32_t X, int32_t Y, TColor32 Fill,
                       bool KeepFilterAndMode) {
  TBitmap32 placed, twin;
  placed.SetSizeForOverwrite(W, H);
  if (Unframed) twin.SetSizeForOverwrite(W, H);
  PlacePicture(placed, Source(), X, Y, Fill, Unframed ? &twin : nullptr);
  if (KeepFilterAndMode)
    TakePixelsKeepingFilterAndMode(Background, placed);
  else
    TakePicture(Background, placed);
  if (!Unframed) return;
  // A copy of the background, draw settings and all.
  CopyDrawSettings(twin, Background);
  TakePicture(*Unframed, twin);
}

THolst::THolst(TComponent* AOwner) : TDialogBase(AOwner, "Holst", "Canvas Size", kNarrowWidth, 300) {
  struct Field {
    TEdit** Edit;
    TUpDown** Up;
    const char* EditName;
    const char* UpName;
    const char* Caption;
  };
  const Field fields[] = {{&Edit1, &UpDown1, "Edit1", "UpDown1", "Width"},
                          {&Edit2, &UpDown2, "Edit2", "UpDown2", "Height"}};
  int32_t y = 12;
  for (const Field& f : fields) {
    AddLabel(this, f.Caption, 12, y + 3);
    auto* e = Place<TEdit>(this, this, 60, y, 90, 21, f.EditName);
    auto* u = AddUpDown(this, e, f.UpName, 10000);
    AddLabel(this, "pixels", 174, y + 3);
    *f.Edit = e;
    *f.Up = u;
    y += 28;
  }
  LbButton1 = Place<TLbButton>(this, this, 12, y, 217, 25, "LbButton1");
  LbButton1->SetCaption("Crop Visual");
  LbButton1->OnClick = [this](TObject* s) { LbButton1Click(s); };
  y += 34;
  CheckBox1 = Place<TCheckBox>(this, this, 12, y, 200, 17, "CheckBox1");
  CheckBox1->SetCaption("Place to Center");
  CheckBox1->SetChecked(true);
  y += 28;
  AddLabel(this, "Canvas Extension Color", 12, y + 3);
  Panel2 = Place<TPanel>(this, this, 180, y, 40, 21, "Panel2");
  Panel2->SetCaption("");
  Panel2->SetBevelOuter(bvLowered);
  Panel2->SetColor(clActiveCaption);
  Panel2->OnClick = [this](TObject* s) { Panel2Click(s); };
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
  Button3 = AddButton("Button3", "Apply Selection", 12, 220, mrNone);
  Button3->SetWidth(110);
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button1 = AddButton("Button1", "OK", 12, 262, mrOk);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button2 = AddButton("Button2", "Cancel", 150, 262, mrCancel);

  Panel1 = Place<TPanel>(this, this, kNarrowWidth, 8, 295, 284, "Panel1");
  Panel1->SetCaption("");
  Panel1->SetBevelOuter(bvNone);
  Image321 = Place<TImage32>(this, Panel1, 0, 0, Panel1->ClientWidth(), Panel1->ClientHeight(), "Image321");
  Image321->SetBitmapAlign(baCustom);
  // The preview shows the picture at its scale (Crop Visual fits it to the
  // panel): the mouse's points are read back through that scale.
  Image321->SetScaleMode(smScale);
  Image321->SetScale(0.2f);
  Image321->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y, TCustomLayer*) {
    Image321MouseDown(s, b, sh, x, y);
  };
  Image321->OnMouseMove = [this](TObject* s, TShiftState sh, int32_t x, int32_t y, TCustomLayer*) {
    Image321MouseMove(s, sh, x, y);
  };
  Image321->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y, TCustomLayer*) {
    Image321MouseUp(s, b, sh, x, y);
  };
  HookEdits();
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void THolst::HookEdits() {
  Edit1->OnChange = [this](TObject* s) { Edit1Change(s); };
  Edit2->OnChange = [this](TObject* s) { Edit2Change(s); };
}

void THolst::FormActivate(TObject*) {
  // Activation comes again when the colour dialog closes over this one:
  // the sizes typed and the selection drawn stay.
  if (FActive) return;
  FActive = true;
  TBusyCursor busy;
  Image321->Bitmap()->Delete();
  // The flattened picture is for "Crop Visual" alone, which makes it when
  // it is chosen; the document does not change while the dialog shows.
  MainForm->SelectLayer(nullptr);
  SetClientWidth(kNarrowWidth);
  Panel1->SetVisible(false);
  FVisual = false;
  LbButton1->SetEnabled(true);
  CheckBox1->SetEnabled(true);
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  if (bg->Empty()) return;
  FRatio = double(bg->Width()) / bg->Height();
  Edit1->OnChange = nullptr;
  Edit2->OnChange = nullptr;
  UpDown1->SetPosition(bg->Width());
  UpDown2->SetPosition(bg->Height());
  HookEdits();
}

void THolst::Edit1Change(TObject*) {
  int32_t w = 0;
  if (FRatio == 0 || !PositiveIn(Edit1, w)) return;
  Edit2->OnChange = nullptr;
  UpDown2->SetPosition(Round(w / FRatio));
  HookEdits();
}

void THolst::Edit2Change(TObject*) {
  int32_t h = 0;
  if (FRatio == 0 || !PositiveIn(Edit2, h)) return;
  Edit1->OnChange = nullptr;
  UpDown1->SetPosition(Round(h * FRatio));
  HookEdits();
}

void THolst::Panel2Click(TObject*) {
  ColorDialog1->Color = Panel2->Color();
  if (ColorDialog1->Execute()) Panel2->SetColor(ColorDialog1->Color);
}

void THolst::LbButton1Click(TObject*) {
  TBusyCursor busy;
  MainForm->FlattenPicture();
  TBitmap32* flat = MainForm->FlattenedPicture.get();
  if (!flat || flat->Empty()) return;
  LbButton1->SetEnabled(false);
  CheckBox1->SetEnabled(false);
  SetClientWidth(kWideWidth);
  Panel1->SetVisible(true);
  FVisual = true;
  Image321->Bitmap()->Assign(flat);
  const double pw = flat->Width(), ph = flat->Height();
  const double cw = Image321->ClientWidth(), ch = Image321->ClientHeight();
  Factor = (pw / ph >= cw / ch) ? pw / cw : ph / ch;
  const double scale = 1 / Factor;
  OffsetY = Round((Panel1->ClientHeight() - ph * scale) / 2);
  OffsetX = Round((Panel1->ClientWidth() - pw * scale) / 2);
  Image321->SetScale(float(scale));
  Image321->SetOffsetHorz(float(OffsetX));
  Image321->SetOffsetVert(float(OffsetY));
  Image321->Changed();
}

void THolst::ToggleFocusRect() {
  const TRect r(std::min(StartPoint.X, EndPoint.X), std::min(StartPoint.Y, EndPoint.Y),
                std::max(StartPoint.X, EndPoint.X), std::max(StartPoint.Y, EndPoint.Y));
  Image321->Canvas()->DrawFocusRect(r);
  FRectShown = !FRectShown;
}

void THolst::Image321MouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft || !FVisual) return;
  if (FRectShown) ToggleFocusRect();
  StartPoint = EndPoint = TPoint(X, Y);
  FDragging = true;
  ToggleFocusRect();
}

void THolst::Image321MouseMove(TObject*, TShiftState, int32_t X, int32_t Y) {
  if (!FDragging) return;
  if (FRectShown) ToggleFocusRect();
  EndPoint = TPoint(X, Y);
  ToggleFocusRect();
}

void THolst::Image321MouseUp(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
  if (!FDragging) return;
  if (FRectShown) ToggleFocusRect();
  EndPoint = TPoint(X, Y);
  ToggleFocusRect();
  FDragging = false;
}

void THolst::Button3Click(TObject*) {
  if (!FVisual) return;
  const int32_t x = Round(Factor * (std::min(StartPoint.X, EndPoint.X) - OffsetX));
  const int32_t y = Round(Factor * (std::min(StartPoint.Y, EndPoint.Y) - OffsetY));
  const int32_t w = Round(Factor * std::abs(EndPoint.X - StartPoint.X));
  const int32_t h = Round(std::abs(EndPoint.Y - StartPoint.Y) * Factor);
  Selection = TRect(x, y, x + w, y + h);
  Edit1->OnChange = nullptr;
  Edit2->OnChange = nullptr;
  UpDown1->SetPosition(w);
  UpDown2->SetPosition(h);
  HookEdits();
}

void THolst::Button1Click(TObject*) {
  TMainForm* F = MainForm;
  TBitmap32* bg = F->ImgView->Bitmap();
  if (bg->Empty()) return;
  TBusyCursor busy;
  const int32_t w = UpDownValue(UpDown1), h = UpDownValue(UpDown2);
  if (w == bg->Width() && h == bg->Height()) {
    F->RecordCanvasUndo("");
    F->RenewUnframedPicture();
    return;
  }
  // The background's pixels go to the undo step, not a copy of them, and
  // the new picture is made from there.
  auto record = [F]() -> TBitmap32& {
    F->RecordCanvasUndo("", true);
    return *F->Undo.Picture;
  };
  // The part of the selection that lies on the picture.
  TRect sel = Selection;
  sel.Left = std::max(sel.Left, 0);
  sel.Top = std::max(sel.Top, 0);
  sel.Right = std::min(sel.Right, bg->Width());
  sel.Bottom = std::min(sel.Bottom, bg->Height());
  if (FVisual && sel.Right > sel.Left && sel.Bottom > sel.Top) {
    TBitmap32 result;
    result.SetSize(w, h);
    // The step takes the background's draw settings with its pixels.
    record().StretchDrawRectTo(&result, TRect(0, 0, w, h), sel);
    TakePixelsKeepingFilterAndMode(*bg, result);
    F->RenewUnframedPicture();
    return;
  }
  // A new canvas of the chosen colour with the picture on it, centred or
  // at the top left; a smaller size cuts that piece out of the picture.
  // The unframed picture, when it follows the background, is written in
  // the same pass.
  const bool centre = CheckBox1->Checked();
  const int32_t x = centre ? Round((w - bg->Width()) / 2.0) : 0;
  const int32_t y = centre ? Round((h - bg->Height()) / 2.0) : 0;
  TBitmap32* unframed = F->FramingMarker.empty() ? F->UnframedPicture.get() : nullptr;
  PlaceAsBackground(*bg, unframed, w, h, record, x, y, WinColorToColor32(Panel2->Color()), true);
}

void THolst::FormClose(TObject*, TCloseAction&) {
  FActive = false;
  if (FRectShown) ToggleFocusRect();
  StartPoint = EndPoint = TPoint(0, 0);
  Selection = TRect(0, 0, 0, 0);
  FDragging = false;
}
