// The Image menu: crop, image size, quarter turns, mirror and flip, canvas
// size and perspective, and the resampling of a layer to its Location.
#include "app/CropL.h"
#include "app/Holst_rasm.h"
#include "app/Im_rasm.h"
#include "app/MGeom.h"
#include "app/MainUnit.h"
#include "app/Turns.h"
#include "platform/rtl/Math.h"

namespace mainunitimage_cpp {

// The background replaced by Change(copy of the background, background)
// as one "holst" step aimed at the background.
void PermuteBackground(TMainForm* F, void (*Change)(const TBitmap32&, TBitmap32&)) {
  if (F->DocumentEmpty()) return;
  F->Undo.Target = 777;
  F->RecordCanvasUndo("");
  TBitmap32* bg = F->ImgView->Bitmap();
  TBitmap32 t;
  t.Assign(bg);
  Change(t, *bg);
  bg->Changed();
  F->ShowPictureSize();
  F->RenewUnframedPicture();
  F->ImgView->Changed();
}

// Dialog shown modally, then the picture size and the canvas repainted:
// OK marks the document changed and renews the unframed picture (unless
// the dialog's OK has renewed it itself), Cancel leaves the modified flag
// as it was. The dialogs change the picture only on OK, so after Cancel the
// unframed picture is still the right one.
void RepaintAfterDialog(TMainForm* F, TForm* Dialog, bool RenewOnOk) {
  const int32_t flag = F->ModifiedFlag;
  const bool ok = Dialog->ShowModal() == mrOk;
  TBusyCursor busy;
  F->ShowPictureSize();
  if (ok && RenewOnOk) F->RenewUnframedPicture();
  F->ImgView->Changed();
  if (!ok) F->ModifiedFlag = flag;
}

}  // namespace mainunitimage_cpp

using namespace mainunitimage_cpp;

void TMainForm::N114Click(TObject*) {
  if (DocumentEmpty()) return;
  // The Crop dialog's OK has made the unframed picture a copy of the
  // cropped background, in the pass that cropped it.
  if (CropLa->ShowModal() != mrOk) return;
  TBusyCursor busy;
  ShowPictureSize();
  ImgView->Changed();
}

void TMainForm::N37Click(TObject*) {
  if (DocumentEmpty()) return;
  SelectLayer(nullptr);
  if (Rasm->ShowModal() != mrOk) return;
  TBusyCursor busy;
  TBitmap32* bg = ImgView->Bitmap();
  const int32_t w = Rasm->NewWidth(), h = Rasm->NewHeight();
  if (w == bg->Width() && h == bg->Height()) {
    RecordSizeUndo();
  } else {
    TBitmap32 resized;
    resized.SetSize(w, h);
    // The background's pixels go to the undo step, not a copy of them, and
    // are resampled from there.
    RecordSizeUndo(true);
    TBitmap32* source = Undo.Picture.get();
    const double rx = double(source->Width()) / w, ry = double(source->Height()) / h;
    const TStretchFilter own = source->StretchFilter();
    TStretchFilter chosen = own;
    switch (Rasm->Resample->ItemIndex()) {
      case 0: chosen = sfNearest; break;
      case 1: chosen = sfLinear2; break;
      case 2: chosen = sfSpline; break;
      default: break;
    }
    source->SetStretchFilter(chosen);
    source->StretchDrawTo(&resized, TRect(0, 0, w, h));
    source->SetStretchFilter(own);
    // The background keeps its draw mode and opacity and takes the chosen
    // filter; only its pixels and size change.
    TakePicture(*bg, resized);
    bg->SetStretchFilter(chosen);
    bg->SetDrawMode(source->DrawMode());
    bg->SetMasterAlpha(source->MasterAlpha());
    ScaleLayerLocations(rx, ry);
  }
  ShowPictureSize();
  RenewUnframedPicture();
  ImgView->Changed();
}

void TMainForm::ScaleLayerLocations(double Rx, double Ry) {
  for (int32_t i = 0; i < ImgView->Layers()->Count(); ++i) {
    auto* p = dynamic_cast<TPositionedLayer*>(ImgView->Layers()->Items(i));
    if (!p) continue;
    TFloatRectRec r = p->Location();
    r.Left = float(Round(r.Left / Rx));
    r.Right = float(Round(r.Right / Rx));
    r.Top = float(Round(r.Top / Ry));
    r.Bottom = float(Round(r.Bottom / Ry));
    p->SetLocation(r);
  }
}

void TMainForm::MaskosClick(TObject*) { PermuteBackground(this, TurnClockwise); }

void TMainForm::N903Click(TObject*) { PermuteBackground(this, TurnCounterClockwise); }

void TMainForm::N1801Click(TObject*) { PermuteBackground(this, TurnHalf); }

void TMainForm::N106Click(TObject*) { PermuteBackground(this, FlipLeftRight); }

void TMainForm::N105Click(TObject*) { PermuteBackground(this, FlipTopBottom); }

void TMainForm::N11Click(TObject*) {
  if (DocumentEmpty()) return;
  // Canvas Size's OK renews the unframed picture as it makes the new
  // background, in the same pass.
  RepaintAfterDialog(this, Holst, false);
}

void TMainForm::N124Click(TObject*) {
  if (DocumentEmpty()) return;
  SelectLayer(nullptr);
  RepaintAfterDialog(this, ProGeomo, true);
}

void TMainForm::LayerRescaleClick(TObject*) {
  if (auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer)) {
    TBitmap32* pic = layer->Bitmap();
    TBitmap32 t;
    t.Assign(pic);
    const TFloatRectRec loc = layer->Location();
    const TRect r(Round(loc.Left), Round(loc.Top), Round(loc.Right), Round(loc.Bottom));
    const int32_t w = std::abs(r.Right - r.Left), h = std::abs(r.Bottom - r.Top);
    if (w > 0 && h > 0 && !t.Empty()) {
      pic->SetSize(w, h);
      t.SetStretchFilter(sfLinear);
      t.SetDrawMode(dmOpaque);
      t.StretchDrawTo(pic, TRect(0, 0, w, h));
    }
    // No rubber band holds the layer: the Location itself becomes the
    // picture's size at the same top-left corner.
    layer->SetLocation(TFloatRectRec{loc.Left, loc.Top, loc.Left + float(pic->Width()), loc.Top + float(pic->Height())});
  }
  ModifiedFlag = 777;
}
