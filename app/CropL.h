#pragma once
// The "Crop" dialog: the unframed photo darkened in its own view, with a
// bright rectangle that a rubber band moves and sizes; OK crops the photo
// to that rectangle.
#include "app/EffectDialog.h"
#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_Layers.h"
#include "platform/vcl/StdCtrls.h"

class TCropLa : public TDialogBase {
 public:
  explicit TCropLa(TComponent* AOwner);
  TImgView32* Cropos = nullptr;
  TButton* Button2 = nullptr;  // "OK"
  TButton* Button4 = nullptr;  // "Cancel"

  // The crop layer while the dialog shows, and the rubber band that has
  // been bound to it (kept from one showing to the next).
  TPositionedLayer* CropLayer() const { return FCropLayer; }
  TRubberbandLayer* RubberBand() const { return FRubberBand; }
  TPositionedLayer* Selection() const { return FSelection; }

  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void CreateCropLayer();
  void SetSelection(TPositionedLayer* Layer);
  void PaintCropLayer(TObject* Sender, TBitmap32* Buffer);
  void LayerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // OK: asks first; crops and closes with OK, or closes with Cancel when
  // the user declines or the rectangle holds no pixel of the picture.
  void Button2Click(TObject* Sender);

  // The crop layer's Location clamped into a W x H picture, its edges
  // ordered and rounded; empty when nothing of the picture is inside.
  static TRect CropRect(const TFloatRectRec& Location, int32_t W, int32_t H);

 private:
  TPositionedLayer* FCropLayer = nullptr;
  TRubberbandLayer* FRubberBand = nullptr;
  TPositionedLayer* FSelection = nullptr;
};

extern TCropLa* CropLa;

// Binds the rubber band of View to Layer as the Crop and page-layout
// dialogs select a layer: the band made on first use (minimum size 1 x 1)
// or brought to the front, with OnResizing; none unbinds and hides it.
// Band and Selection are the dialog's own.
void SelectWithRubberBand(TImgView32* View, TRubberbandLayer*& Band, TPositionedLayer*& Selection,
                          TPositionedLayer* Layer, TRubberbandResizingEvent OnResizing);
