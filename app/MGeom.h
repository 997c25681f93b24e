#pragma once
// The "Geometry" tool: a reduced copy of the selected bitmap layer's picture,
// or of the background, in a preview with a quadrilateral whose four
// corners the user drags; OK maps the full-size picture onto that
// quadrilateral in perspective. The outline's dashes move while the tool
// shows, driven by the application's idle event, which the tool installs
// when it is created.
#include <memory>

#include "app/EffectDialog.h"
#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_Layers.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TProGeomo : public TDialogBase {
 public:
  explicit TProGeomo(TComponent* AOwner);
  ~TProGeomo() override;
  TImage32* Dst = nullptr;  // the preview, 528 x 313, takes the mouse
  TImage32* Src = nullptr;  // hidden: the reduced source picture
  TPanel* Panel1 = nullptr;              // the result's background colour
  TSpeedButton* SpeedButton1 = nullptr;  // "Background Color"
  TColorDialog* ColorDialog1 = nullptr;
  TCheckBox* CheckBox1 = nullptr;  // "Bilinear Interpolation"
  TButton* Button4 = nullptr;      // "Reset"
  TButton* Button2 = nullptr;      // "OK"
  TButton* Button3 = nullptr;      // "Cancel"

  // The corners in preview pixels: top left, top right, bottom right,
  // bottom left.
  int32_t X[4] = {0, 0, 0, 0};
  int32_t Y[4] = {0, 0, 0, 0};
  // -1 none, 0..3 a corner, 4 the whole quadrilateral.
  int32_t Dragged = -1;
  // Lowered by 0.05 at every idle moment: the outline's dash phase.
  float StipplePhase = 0;
  // How many times the outline has been painted (the dashes drawn), and
  // how many repaints the idle moments have asked for.
  int32_t OutlinePaints = 0;
  int32_t IdleRepaints = 0;

  // The bitmap layer OK changes; nullptr for the background.
  TBitmapLayer* TargetLayer() const { return FTargetLayer; }

  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void AppEventsIdle(TObject* Sender, bool& Done);
  void Button4Click(TObject* Sender);
  void RubberLayerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t MX, int32_t MY);
  void RubberLayerMouseMove(TObject* Sender, TShiftState Shift, int32_t MX, int32_t MY);
  void RubberLayerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t MX, int32_t MY);
  void SpeedButton1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Redraw();
  void PaintOutline(TObject* Sender, TBitmap32* Buffer);

 private:
  void ResetCorners();
  // The picture OK maps, full size: the selected layer's or the background.
  TBitmap32* Target() const;
  TBitmapLayer* FTargetLayer = nullptr;
  TProjectiveTransformation FProjective;
  TTimer* FTicker = nullptr;
  uint64_t FLastRepaint = 0;
  TPoint FLastPoint;
  bool FActive = false;
};

extern TProGeomo* ProGeomo;
