#include "app/CropL.h"

#include <algorithm>
#include <cmath>

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Dialogs.h"

TCropLa* CropLa = nullptr;

TCropLa::TCropLa(TComponent* AOwner) : TDialogBase(AOwner, "CropLa", "Crop", 593, 452) {
  Cropos = Place<TImgView32>(this, this, 8, 8, 577, 401, "Cropos");
  Cropos->SetBitmapAlign(baCenter);
  Cropos->SetColor(clBtnShadow);
  Button2 = AddButton("Button2", "OK", 422, 418, mrNone);
  Button2->SetDefault(true);
  Button4 = AddButton("Button4", "Cancel", 510, 418, mrCancel);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TCropLa::FormActivate(TObject*) {
  // Activation comes again when a message box over the dialog closes: the
  // rectangle the user has drawn stays.
  if (FCropLayer) return;
  TBusyCursor busy;
  TBitmap32* view = Cropos->Bitmap();
  view->Assign(MainForm->UnframedPicture.get());
  TMainForm::AdjustBrightness(view, -130);
  const int32_t W = view->Width(), H = view->Height();
  const TRect vr = Cropos->GetViewportRect();
  const double cw = vr.Right - vr.Left, ch = vr.Bottom - vr.Top;
  if (W > 0 && H > 0 && cw > 0 && ch > 0) {
    const double scale = (double(W) / H >= cw / ch) ? cw / W : ch / H;
    Cropos->SetScale(float(scale / 1.1));
  }
  CreateCropLayer();
  FCropLayer->Tag = 3;
  const float w = float(W), h = float(H);
  FCropLayer->SetLocation(TFloatRectRec{w / 17, h / 17, w - w / 17, h - h / 17});
  SetSelection(FCropLayer);
  Cropos->Changed();
}

void TCropLa::CreateCropLayer() {
  auto* layer = Cropos->Layers()->Add<TPositionedLayer>();
  // Under the rubber band, which takes the mouse first.
  layer->SendToBack();
  const TRect vr = Cropos->GetViewportRect();
  const TPoint c = Cropos->ControlToBitmap(TPoint((vr.Left + vr.Right) / 2, (vr.Top + vr.Bottom) / 2));
  layer->SetLocation(TFloatRectRec{float(c.X - 32), float(c.Y - 32), float(c.X + 32), float(c.Y + 32)});
  layer->OnPaint = [this](TObject* s, TBitmap32* b) { PaintCropLayer(s, b); };
  layer->SetScaled(true);
  layer->SetMouseEvents(true);
  layer->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    LayerMouseDown(s, b, sh, x, y);
  };
  FCropLayer = layer;
}

void TCropLa::LayerMouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t) {
  SetSelection(dynamic_cast<TPositionedLayer*>(Sender));
}

void SelectWithRubberBand(TImgView32* View, TRubberbandLayer*& Band, TPositionedLayer*& Selection,
                          TPositionedLayer* Layer, TRubberbandResizingEvent OnResizing) {
  if (Layer == Selection) return;
  if (Band) {
    Band->SetChildLayer(nullptr);
    Band->SetLayerOptions(loNoUpdate);
    View->Invalidate();
  }
  Selection = Layer;
  if (!Layer) return;
  if (!Band) {
    Band = View->Layers()->Add<TRubberbandLayer>();
    Band->MinWidth = 1.0f;
    Band->MinHeight = 1.0f;
  } else {
    Band->BringToFront();
  }
  Band->SetChildLayer(Layer);
  Band->SetLayerOptions(loVisible | loMouseEvents | loNoUpdate);
  Band->OnResizing = std::move(OnResizing);
}

void TCropLa::SetSelection(TPositionedLayer* Layer) {
  SelectWithRubberBand(Cropos, FRubberBand, FSelection, Layer,
                       [](TObject*, const TFloatRectRec&, TFloatRectRec&, TRubberbandDragState, TShiftState) {});
}

void TCropLa::PaintCropLayer(TObject* Sender, TBitmap32* Buffer) {
  auto* layer = dynamic_cast<TPositionedLayer*>(Sender);
  if (!layer || Buffer->Empty()) return;
  const TFloatRectRec a = layer->GetAdjustedLocation();
  TRect r(Round(a.Left), Round(a.Top), Round(a.Right), Round(a.Bottom));
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, Buffer->Width());
  r.Bottom = std::min(r.Bottom, Buffer->Height());
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  // The part of the (darkened) view under the rectangle, brightened and
  // put back opaque: the photo shows bright inside the crop rectangle.
  TBitmap32 part;
  part.SetSize(r.Right - r.Left, r.Bottom - r.Top);
  BlockTransfer(&part, 0, 0, Buffer, r, dmOpaque, nullptr);
  TMainForm::AdjustBrightness(&part, 190);
  part.ResetAlpha();
  part.SetDrawMode(dmBlend);
  part.DrawToAt(Buffer, r.Left, r.Top);
}

TRect TCropLa::CropRect(const TFloatRectRec& Location, int32_t W, int32_t H) {
  double l = std::min(Location.Left, Location.Right), r = std::max(Location.Left, Location.Right);
  double t = std::min(Location.Top, Location.Bottom), b = std::max(Location.Top, Location.Bottom);
  l = std::clamp(l, 0.0, double(W));
  r = std::clamp(r, 0.0, double(W));
  t = std::clamp(t, 0.0, double(H));
  b = std::clamp(b, 0.0, double(H));
  const TRect rect(Round(l), Round(t), Round(r), Round(b));
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return TRect(0, 0, 0, 0);
  return rect;
}

void TCropLa::Button2Click(TObject*) {
  TMainForm* F = MainForm;
  TBitmap32* source = F->UnframedPicture.get();
  const TRect r = FCropLayer ? CropRect(FCropLayer->Location(), source->Width(), source->Height()) : TRect();
  // Nothing of the picture inside the rectangle: nothing to crop.
  if (r.Right <= r.Left || r.Bottom <= r.Top) {
    ModalResult = mrCancel;
    return;
  }
  if (MessageDlg("Frames may be deleted. Do you want to continue?", mtConfirmation, {mbOK, mbCancel}, 0) != mrOk) {
    ModalResult = mrCancel;
    return;
  }
  TBusyCursor busy;
  F->SelectLayer(nullptr);
  F->RubberBandLayer = nullptr;
  F->ImgView->Layers()->Clear();
  F->RecordCanvasUndo("");
  TBitmap32 cropped;
  cropped.SetSize(r.Right - r.Left, r.Bottom - r.Top);
  BlockTransfer(&cropped, 0, 0, source, r, dmOpaque, nullptr);
  F->ImgView->Bitmap()->Assign(&cropped);
  ModalResult = mrOk;
}

void TCropLa::FormClose(TObject*, TCloseAction&) {
  Cropos->Bitmap()->Delete();
  SetSelection(nullptr);
  if (FCropLayer) {
    FCropLayer->Free();
    FCropLayer = nullptr;
  }
}
