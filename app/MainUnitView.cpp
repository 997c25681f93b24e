// One-step undo and redo, and the view commands: zoom, fit, background,
// panels, styles and the full-screen preview.
#include <cmath>

#include "app/FullPrev.h"
#include "app/MainUnit.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Clipbrd.h"

namespace mainunitview_cpp {

// Keeps Source's picture and draw settings in Keep. Moved, the pixels go
// over without a copy and Source is left with Keep's former pixels, which
// the caller overwrites.
void KeepPicture(TBitmap32& Keep, TBitmap32* Source, bool Move) {
  if (Move)
    TakePicture(Keep, *Source);
  else
    Keep.Assign(Source);
}

// A new step makes the redo step stale: redone, it would put the older
// picture back over the new change.
void DropRedo(TMainForm* F) {
  F->Redo.Kind = "none";
  F->N18->SetEnabled(false);
}

}  // namespace mainunitview_cpp

using namespace mainunitview_cpp;

void CopyDrawSettings(TBitmap32& Dst, const TBitmap32& Src) {
  Dst.SetDrawMode(Src.DrawMode());
  Dst.SetMasterAlpha(Src.MasterAlpha());
  Dst.OuterColor = Src.OuterColor;
  Dst.SetStretchFilter(Src.StretchFilter());
}

void TakePicture(TBitmap32& Dst, TBitmap32& Src) {
  Dst.SwapPixels(Src);
  CopyDrawSettings(Dst, Src);
}

void ExchangePictures(TBitmap32& A, TBitmap32& B) {
  const TDrawMode mode = A.DrawMode();
  const uint32_t alpha = A.MasterAlpha();
  const TColor32 outer = A.OuterColor;
  const TStretchFilter filter = A.StretchFilter();
  TakePicture(A, B);
  B.SetDrawMode(mode);
  B.SetMasterAlpha(alpha);
  B.OuterColor = outer;
  B.SetStretchFilter(filter);
}

// --- recorders -----------------------------------------------------------------

void TMainForm::RecordEffectUndo(bool MovePicture, TBitmap32* Before) {
  DropRedo(this);
  Undo.Kind = "effect";
  if (SelectedLayer) {
    Undo.Target = SelectedLayer->Index();
    if (auto* b = dynamic_cast<TBitmapLayer*>(SelectedLayer))
      KeepPicture(*Undo.Picture, Before ? Before : b->Bitmap(), MovePicture || Before);
  } else {
    Undo.Target = 777;
    KeepPicture(*Undo.Picture, Before ? Before : ImgView->Bitmap(), MovePicture || Before);
  }
}

void TMainForm::RecordSizeUndo(bool MovePicture) {
  DropRedo(this);
  Undo.Kind = "size";
  KeepPicture(*Undo.Picture, ImgView->Bitmap(), MovePicture);
}

void TMainForm::RecordCanvasUndo(const std::string& Source, bool MovePicture) {
  DropRedo(this);
  Undo.Kind = "holst";
  // The marker of the picture the step brings back: the background's now,
  // which is also the one the border dialogs saw when they were shown.
  Undo.Marker = FramingMarker;
  if (Source.empty()) {
    KeepPicture(*Undo.Picture, ImgView->Bitmap(), MovePicture);
    return;
  }
  // The border dialogs record on OK and let their kept picture go as they
  // close, so the step takes its pixels instead of a copy.
  TBitmap32* picture = nullptr;
  if (Source == "BORD")
    picture = Sbor->SavedBackground();
  else if (Source == "FRAME")
    picture = Raiser->SavedBackground();
  if (picture) TakePicture(*Undo.Picture, *picture);
}

void TMainForm::RecordGeometryUndo(bool MovePicture) {
  auto* b = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  if (!b) return;
  DropRedo(this);
  Undo.Kind = "geom";
  KeepPicture(*Undo.Picture, b->Bitmap(), MovePicture);
  Undo.Location = b->Location();
  Undo.Target = b->Index();
}

void TMainForm::RecordCropUndo() {
  DropRedo(this);
  Undo.Kind = "crop";
  Undo.Picture->Assign(ImgView->Bitmap());
}

// --- Undo and Redo -------------------------------------------------------------

namespace mainunitview_cpp {

// The picture a step with this target belongs to; nullptr when the layer
// is gone.
TBitmap32* TargetPicture(TMainForm* F, int32_t Target) {
  if (Target == 777) return F->ImgView->Bitmap();
  if (Target < 0 || Target >= F->ImgView->Layers()->Count()) return nullptr;
  auto* b = dynamic_cast<TBitmapLayer*>(F->ImgView->Layers()->Items(Target));
  return b ? b->Bitmap() : nullptr;
}

// Puts From back into the document and keeps what it replaces in Keep.
// The pictures change places instead of being copied: the document's
// picture goes into From's, which then becomes Keep's (From is emptied by
// the caller, and Keep's former picture is stale). False when From's layer
// no longer exists.
bool Swap(TMainForm* F, TUndoStep& From, TUndoStep& Keep, char Direction) {
  const std::string kind = From.Kind;
  TBitmap32* bg = F->ImgView->Bitmap();
  if (kind == "effect" || kind == "geom") {
    TBitmap32* target = TargetPicture(F, From.Target);
    if (!target) return false;
    auto* layer = From.Target == 777 ? nullptr : dynamic_cast<TBitmapLayer*>(F->ImgView->Layers()->Items(From.Target));
    if (kind == "geom" && !layer) return false;
    TFloatRectRec loc = layer ? layer->Location() : TFloatRectRec{};
    ExchangePictures(*target, *From.Picture);
    if (kind == "geom") {
      layer->SetLocation(From.Location);
      if (F->SelectedLayer == layer) {
        F->SelectLayer(nullptr);
        ReleaseCapture();
        F->SelectLayer(layer);
      }
    }
    Keep.Kind = kind;
    Keep.Target = From.Target;
    Keep.Location = loc;
  } else if (kind == "size") {
    Keep.Kind = kind;
    F->RescaleLayersForSize(Direction);
    ExchangePictures(*bg, *From.Picture);
  } else if (kind == "holst") {
    Keep.Kind = kind;
    Keep.Marker = F->FramingMarker;
    ExchangePictures(*bg, *From.Picture);
    F->FramingMarker = From.Marker;
  } else if (kind == "crop") {
    Keep.Kind = kind;
    Keep.CropOffset = From.CropOffset;
    F->RestoreCrop(Direction);
  } else {
    return true;
  }
  std::swap(From.Picture, Keep.Picture);
  return true;
}

}  // namespace mainunitview_cpp

void TMainForm::N17Click(TObject*) {
  if (Undo.Kind == "none" || DocumentEmpty()) return;
  const bool done = Swap(this, Undo, Redo, 'U');
  Undo.Kind = "none";
  N17->SetEnabled(false);
  N18->SetEnabled(done && Redo.Kind != "none");
  if (done) RenewUnframedPicture();
  ImgViewChange(this);
}

void TMainForm::N18Click(TObject*) {
  if (Redo.Kind == "none" || DocumentEmpty()) return;
  const bool done = Swap(this, Redo, Undo, 'R');
  Redo.Kind = "none";
  N18->SetEnabled(false);
  N17->SetEnabled(done && Undo.Kind != "none");
  if (done) RenewUnframedPicture();
  ImgViewChange(this);
}

void TMainForm::N16Click(TObject*) {
  N17->SetEnabled(Undo.Kind != "none");
  N18->SetEnabled(Redo.Kind != "none");
  // Another program's picture that no change signal brought (one put there
  // before the program started) is read as the menu opens, and at start.
  Clipboard()->CatchUp();
  UpdatePasteItem();
}

void TMainForm::RescaleLayersForSize(char Direction) {
  TBitmap32* saved = Direction == 'U' ? Undo.Picture.get() : Redo.Picture.get();
  // A saved picture without size gives no ratio: the layers stay.
  if (saved->Width() == 0 || saved->Height() == 0) return;
  const double rx = double(ImgView->Bitmap()->Width()) / saved->Width();
  const double ry = double(ImgView->Bitmap()->Height()) / saved->Height();
  if (rx == 0 || ry == 0) return;
  ScaleLayerLocations(rx, ry);
}

void TMainForm::RestoreCrop(char Direction) {
  // The step's picture and the background change places: the caller
  // keeps the background's as the opposite step.
  int32_t dx, dy;
  if (Direction == 'U') {
    ExchangePictures(*ImgView->Bitmap(), *Undo.Picture);
    dx = Undo.CropOffset.X;
    dy = Undo.CropOffset.Y;
  } else {
    ExchangePictures(*ImgView->Bitmap(), *Redo.Picture);
    dx = -Redo.CropOffset.X;
    dy = -Redo.CropOffset.Y;
  }
  const int32_t n = ImgView->Layers()->Count();
  if (n < 2) return;
  for (int32_t i = 0; i < n - 1; ++i) {
    auto* p = dynamic_cast<TPositionedLayer*>(ImgView->Layers()->Items(i));
    if (!p) continue;
    TFloatRectRec r = p->Location();
    r.Left += float(dx);
    r.Right += float(dx);
    r.Top += float(dy);
    r.Bottom += float(dy);
    p->SetLocation(r);
  }
}

// --- zoom ------------------------------------------------------------------------

void TMainForm::ShowScale() { ScaleCombo->SetText(IntToStr(Round(double(ImgView->Scale()) * 100)) + "%"); }

void TMainForm::ScaleComboChange(TObject*) {
  KeepModifiedFlag(this, [&] {
    std::string t;
    for (char c : ScaleCombo->Text())
      if (c != '%' && c != ' ') t += c;
    if (t.empty()) return;
    int32_t n = -1;
    if (!TryStrToInt(t, n) || t.find_first_not_of("0123456789") != std::string::npos) n = -1;
    if (n >= 1 && n <= 2000)
      ImgView->SetScale(float(n) / 100.0f);
    else
      n = Round(double(ImgView->Scale()) * 100);
    const std::string text = IntToStr(n) + "%";
    if (ScaleCombo->Text() != text) ScaleCombo->SetText(text);
    // The caret stays before the "%", so typing changes the number.
    ScaleCombo->SetSelStart(int32_t(text.size()) - 1);
  });
}

void TMainForm::ImgViewMouseWheelUp(TObject*, TShiftState, TPoint, bool&) {
  KeepModifiedFlag(this, [&] {
    float s = ImgView->Scale() / 1.1f;
    if (s < 0.2f) s = 0.2f;
    ImgView->SetScale(s);
    ShowScale();
  });
}

void TMainForm::ImgViewMouseWheelDown(TObject*, TShiftState, TPoint, bool&) {
  KeepModifiedFlag(this, [&] {
    float s = ImgView->Scale() * 1.1f;
    if (s > 20.0f) s = 20.0f;
    ImgView->SetScale(s);
    ShowScale();
  });
}

void TMainForm::N1002Click(TObject*) {
  KeepModifiedFlag(this, [&] {
    ImgView->SetScale(1.0f);
    ScaleCombo->SetText("100%");
  });
}

void TMainForm::N35Click(TObject*) {
  KeepModifiedFlag(this, [&] {
    const double w = ImgView->Bitmap()->Width(), h = ImgView->Bitmap()->Height();
    const TRect r = ImgView->GetViewportRect();
    const double cw = r.Width(), ch = r.Height();
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return;
    double s = w / h >= cw / ch ? cw / w : ch / h;
    s /= 1.1;
    ImgView->SetScale(float(s));
    ShowScale();
  });
}

void TMainForm::ImageInterpolateClick(TObject*) {
  ImgView->Bitmap()->SetStretchFilter(ImageInterpolate->Checked() ? sfLinear : sfNearest);
}

// --- editor background, panels, styles --------------------------------------------

void TMainForm::N103Click(TObject*) {
  N103->SetChecked(!N103->Checked());
  ImgView->Invalidate();
}

void TMainForm::N102Click(TObject*) {
  if (!BufColor->Execute()) return;
  N103->SetChecked(false);
  ImgView->Invalidate();
}

void TMainForm::N1Click(TObject*) {
  KeepModifiedFlag(this, [&] {
    N1->SetChecked(!N1->Checked());
    SidePanel2->SetVisible(N1->Checked());
  });
}

void TMainForm::ShowPaClick(TObject*) {
  KeepModifiedFlag(this, [&] {
    ShowPa->SetChecked(!ShowPa->Checked());
    SidePanel->SetVisible(ShowPa->Checked());
  });
}

void TMainForm::ClusaClick(TObject*) {
  KeepModifiedFlag(this, [&] {
    SidePanel2->SetVisible(false);
    N1->SetChecked(false);
  });
}

void TMainForm::SpeedButton1Click(TObject*) {
  KeepModifiedFlag(this, [&] {
    SidePanel->SetVisible(false);
    ShowPa->SetChecked(false);
  });
}

void TMainForm::DockImagePanel(TAlign Side) { SidePanel->SetAlign(Side); }

void TMainForm::RigClick(TObject*) {
  KeepModifiedFlag(this, [&] { DockImagePanel(alRight); });
}

void TMainForm::LeftaClick(TObject*) {
  KeepModifiedFlag(this, [&] { DockImagePanel(alLeft); });
}

void TMainForm::N7Click(TObject*) {
  KeepModifiedFlag(this, [&] {
    N7->SetChecked(true);
    N10->SetChecked(false);
    CoolBar1->SetVisible(false);
    ControlBar1->SetVisible(true);
    for (TLbButton* b : {LbButton1, LbButton2, LbButton3, LbButton4, LbButton5}) {
      b->SetStyle(bsNormal);
      b->SetLightColor(TColor(0));
    }
  });
}

void TMainForm::N10Click(TObject*) {
  KeepModifiedFlag(this, [&] {
    N10->SetChecked(true);
    N7->SetChecked(false);
    ControlBar1->SetVisible(false);
    CoolBar1->SetVisible(true);
    for (TLbButton* b : {LbButton1, LbButton2, LbButton3, LbButton4, LbButton5}) {
      b->SetLightColor(TColor(0xFFFFFF));
      b->SetStyle(bsModern);
    }
  });
}

void TMainForm::N13Click(TObject*) {
  if (DocumentEmpty()) return;
  {
    TBusyCursor busy;
    FlattenPicture();
    Full->ShowPicture(FlattenedPicture.get());
  }
  Full->ShowModal();
  FlattenedPicture->Delete();
  ImgView->Invalidate();
}

// --- enabling when a menu opens ------------------------------------------------------

namespace mainunitview_cpp {

void EnableBound(TMenuItem* Menu, bool Enabled) {
  for (int32_t i = 0; i < Menu->Count(); ++i) {
    TMenuItem* m = Menu->Items(i);
    if (m->Count() > 0)
      EnableBound(m, Enabled);
    else if (m->OnClick)
      m->SetEnabled(Enabled);
  }
}

}  // namespace mainunitview_cpp

void TMainForm::N8Click(TObject*) { EnableBound(N8, !DocumentEmpty()); }

// What opening the File, Image, Frames and Effects menus would give, for
// every change of the document: the toolbar buttons bound to their items
// follow the picture without a menu being opened. With a picture, Save
// stays as the open routine left it.
void TMainForm::EnableForDocument() {
  const bool doc = !DocumentEmpty();
  for (TMenuItem* menu : {N8, N71, N40}) EnableBound(menu, doc);
  if (!doc) mnFileClick(this);
}

void TMainForm::N71Click(TObject*) { EnableBound(N71, !DocumentEmpty()); }

void TMainForm::N40Click(TObject*) {
  SelectLayer(nullptr);
  EnableBound(N40, !DocumentEmpty());
}
