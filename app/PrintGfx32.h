#pragma once
// The "Print" page-layout dialog: the printer's page as a white sheet in a
// zooming view, the flattened picture as a layer on it that a rubber band
// moves and sizes, presets that place it at actual size, fitted or filling
// the page, its printed size in centimetres or inches, and the print job.
#include "app/EffectDialog.h"
#include "app/FrameKit.h"
#include "components/VXSpin.h"
#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_Layers.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TQVTPrint : public TDialogBase {
 public:
  explicit TQVTPrint(TComponent* AOwner);
  TComboBox* MyPrinters = nullptr;  // "Printer"
  TEdit* Edit1 = nullptr;            // "Copies"
  TUpDown* UpDown3 = nullptr;        // 1..2000
  TButton* Button3 = nullptr;        // "Properties"
  TRadioButton* Book = nullptr;      // "Portrait"
  TRadioButton* Album = nullptr;     // "Landscape"
  TRadioButton* Orig = nullptr;      // "Actual size"
  TRadioButton* Fit = nullptr;       // "Fit to page"
  TRadioButton* Fill = nullptr;      // "Fill the page"
  TRadioButton* Custom = nullptr;    // "Custom"
  TVxSpinEdit* ImageWidth = nullptr;
  TVxSpinEdit* ImageHeight = nullptr;
  TComboBox* Mera = nullptr;         // "Cm", "Inches"
  TCheckBox* propos = nullptr;       // "Keep Proportion"
  TImgView32* PrintView = nullptr;
  TComboBox* ScaleCombo = nullptr;
  TProgressBar* Prog = nullptr;      // 0..5
  TButton* Button1 = nullptr;        // "Print"
  TButton* Button2 = nullptr;        // "Close"

  // The picture on the page and the rubber band that sizes it.
  TBitmapLayer* PictureLayer() const { return FPicture; }
  TRubberbandLayer* RubberBand() const { return FRubberBand; }
  TPositionedLayer* Selection() const { return FSelection; }

  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  // The white page of the printer's size with its black frame 100 pixels
  // inside the edge, scaled to fit the view.
  void SetPage32();
  // A new picture layer placed by the chosen preset (none for "Custom"),
  // then the size fields.
  void SetLayer();
  void SetSelection(TPositionedLayer* Layer);
  // The size fields from the picture layer's location.
  void TransMera();
  // The picture layer's size from the size fields.
  void CorrectSize();
  void ImageWidthChange(TObject* Sender);
  void ImageHeightChange(TObject* Sender);
  void RBResizing(TObject* Sender, const TFloatRectRec& OldLocation, TFloatRectRec& NewLocation,
                  TRubberbandDragState DragState, TShiftState Shift);
  void LayerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Button3Click(TObject* Sender);
  void PrintViewMouseWheelUp(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void PrintViewMouseWheelDown(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void ScaleComboChange(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void SpeedButton2Click(TObject* Sender);
  // Print: the picture at the layer's place and size through the printer
  // object. A failure aborts the job (nothing is written), is shown, and
  // the dialog stays open.
  void Button1Click(TObject* Sender);

  // Printer pixels per unit of the size fields: the selected printer's
  // pixels per inch for "Inches", and per inch / 2.54 for "Cm".
  double PixelsPerUnit() const;

 private:
  void ShowScale();
  void Zoom(double Factor);
  // The picture's width / height.
  double Aspect() const;
  template <class F>
  void Quietly(F&& Fn);
  TBitmapLayer* FPicture = nullptr;
  TRubberbandLayer* FRubberBand = nullptr;
  TPositionedLayer* FSelection = nullptr;
  framekit::TToolShowing FShowing;
};

extern TQVTPrint* QVTPrint;
