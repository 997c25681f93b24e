#pragma once
// The "Canvas Size" dialog: puts the picture on a larger canvas of a chosen
// colour, cuts a smaller piece out of it, or cuts out a rectangle drawn on
// a preview of the flattened picture ("Crop Visual").
#include <functional>

#include "app/EffectDialog.h"
#include "components/LbButton.h"
#include "gfx32/Gfx32_Image.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

class THolst : public TDialogBase {
 public:
  explicit THolst(TComponent* AOwner);
  TEdit* Edit1 = nullptr;  // width
  TUpDown* UpDown1 = nullptr;
  TEdit* Edit2 = nullptr;  // height
  TUpDown* UpDown2 = nullptr;
  TLbButton* LbButton1 = nullptr;  // "Crop Visual"
  TCheckBox* CheckBox1 = nullptr;  // "Place to Center"
  TPanel* Panel2 = nullptr;        // the canvas colour
  TColorDialog* ColorDialog1 = nullptr;
  TPanel* Panel1 = nullptr;
  TImage32* Image321 = nullptr;  // the preview
  TButton* Button3 = nullptr;    // "Apply Selection"
  TButton* Button1 = nullptr;    // "OK"
  TButton* Button2 = nullptr;    // "Cancel"

  // Picture pixels per preview pixel, and where the picture lies in the
  // preview.
  double Factor = 1;
  int32_t OffsetX = 0, OffsetY = 0;
  TPoint StartPoint, EndPoint;
  // The selection in picture coordinates, set by "Apply Selection".
  TRect Selection;
  bool VisualMode() const { return FVisual; }

  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void Edit1Change(TObject* Sender);
  void Edit2Change(TObject* Sender);
  void Panel2Click(TObject* Sender);
  void LbButton1Click(TObject* Sender);
  void Image321MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Image321MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void Image321MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Button3Click(TObject* Sender);
  void Button1Click(TObject* Sender);

 private:
  void HookEdits();
  // The focus rectangle from StartPoint to EndPoint, drawn or erased (it
  // inverts, so drawing it twice erases it).
  void ToggleFocusRect();
  double FRatio = 0;
  bool FVisual = false;
  bool FDragging = false;
  bool FRectShown = false;
  bool FActive = false;
};

extern THolst* Holst;

// Puts Src into Dst (already sized, its pixels not read) with Src's top-left
// pixel at (X, Y): the covered pixels are Src's own, copied opaque, every
// other pixel of Dst is Fill. Each pixel of Dst is written once, the rows
// spread over the cores. Cuts a rectangle out of Src when X and Y are
// negative and Dst lies inside it. A Twin of Dst's size receives the same
// pixels in the same pass, which reads Src only once.
void PlacePicture(TBitmap32& Dst, const TBitmap32& Src, int32_t X, int32_t Y, TColor32 Fill,
                  TBitmap32* Twin = nullptr);

// Background := a W x H picture made by PlacePicture from the picture that
// Source gives (which must not be Background itself), with the draw
// settings of a new picture, or with Background's own stretch filter and
// draw mode when KeepFilterAndMode. Unframed, when given, becomes a copy of
// the new background made in the same pass. The old pixels of both are let
// go. Source runs once the new pictures are had, so that a picture that
// cannot be had leaves the document as it was: it records the step.
void PlaceAsBackground(TBitmap32& Background, TBitmap32* Unframed, int32_t W, int32_t H,
                       const std::function<const TBitmap32&()>& Source, int32_t X, int32_t Y, TColor32 Fill,
                       bool KeepFilterAndMode);
