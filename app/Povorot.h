#pragma once
// The "Rotate" dialog: turns the selected bitmap layer's picture by an angle
// and enlarges the layer to the turned picture's bounding box. No command
// opens it; without a selected bitmap layer its handlers do nothing.
#include <memory>

#include "app/EffectDialog.h"
#include "gfx32/Gfx32_Layers.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TPovor : public TDialogBase {
 public:
  explicit TPovor(TComponent* AOwner);
  TEdit* Edit1 = nullptr;       // the angle in degrees
  TTrackBar* Angle = nullptr;   // -180..180
  TCheckBox* Inter = nullptr;   // "Bilinear interpolation"
  TButton* Button3 = nullptr;   // "Preview"
  TButton* Button4 = nullptr;   // "OK"
  TButton* Button2 = nullptr;   // "Cancel"
  TButton* Button1 = nullptr;   // hidden: the rotation itself

  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void Edit1Change(TObject* Sender);
  void AngleChange(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  // Restores the saved picture and Location, resamples the layer to its
  // Location and turns it by the slider's angle.
  void Button1Click(TObject* Sender);

  // Turns Picture by Degrees (positive: clockwise on the screen) into a
  // picture of the turned bounding box, rounded to whole pixels and at
  // least 1 x 1; the colours on opaque black, the alpha turned as a grey
  // picture whose 2-pixel edge is black.
  static void TurnPicture(TBitmap32* Picture, double Degrees, bool Bilinear);
  // The size of that bounding box for a Width x Height picture, and in T
  // the transformation that turns the picture into it.
  static TPoint TurnMapping(int32_t Width, int32_t Height, double Degrees, TAffineTransformation& T);

 private:
  TBitmapLayer* Layer() const;
  // Puts the saved picture and Location back on the layer.
  void RestoreSaved(TBitmapLayer* L);
  void Reselect(TBitmapLayer* L);
  std::unique_ptr<TBitmap32> FSaved;
  TFloatRectRec FSavedLocation{};
  TBitmapLayer* FLayer = nullptr;
};

extern TPovor* Povor;
