#pragma once
// The "New Project" dialog: the size of a new picture, with a proportion
// that ties height to width, and its background: a solid colour, a
// two-colour gradient left to right or top to bottom, or a tiled picture
// file. File > "New Project..." builds the picture after OK.
#include <functional>

#include "app/EffectDialog.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ExtDlgs.h"
#include "platform/vcl/StdCtrls.h"

class TNewImageForm : public TDialogBase {
 public:
  explicit TNewImageForm(TComponent* AOwner);
  TEdit* ImageWidth = nullptr;
  TUpDown* UpDown1 = nullptr;  // 1..2000, 640
  TEdit* ImageHeight = nullptr;
  TUpDown* UpDown2 = nullptr;  // 1..2000, 480
  TComboBox* ComboBox1 = nullptr;  // "Proportion"
  TRadioButton* OneTone = nullptr;  // "Solid Color"
  TPanel* Panel1 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TRadioButton* Grad = nullptr;  // "Gradient"
  TPanel* Panel2 = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TPanel* Panel3 = nullptr;
  TSpeedButton* SpeedButton4 = nullptr;
  TComboBox* ComboBox2 = nullptr;  // "Left-Right Style", "Top-Bottom Style"
  TRadioButton* Tile = nullptr;  // "Texture"
  TEdit* Edit1 = nullptr;
  TSpeedButton* SpeedButton3 = nullptr;
  TOpenPictureDialog* OpenPictureDialog = nullptr;
  TColorDialog* ColorDialog1 = nullptr;
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  void FormActivate(TObject* Sender);
  // Enables the controls of the chosen background, disables the others'.
  void CheckBut();
  void ImageWidthChange(TObject* Sender);
  void ImageHeightChange(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void SpeedButton2Click(TObject* Sender);
  void SpeedButton4Click(TObject* Sender);
  void SpeedButton3Click(TObject* Sender);

  // The size the fields show, held in 1..2000.
  int32_t NewWidth() const;
  int32_t NewHeight() const;

  // height = width * factor for ComboBox1's item Index; 0 for "Free".
  static double ProportionFactor(int32_t Index);
  // The other side for a proportion item: the height for a width, and the
  // width for a height; the value itself for "Free".
  static int32_t HeightFor(int32_t Index, int32_t Width);
  static int32_t WidthFor(int32_t Index, int32_t Height);

 private:
  void PickColor(TPanel* Swatch);
  // Writes Text into Edit with Edit's change handler unhooked.
  static void SetQuietly(TEdit* Edit, const std::string& Text);
};

extern TNewImageForm* NewImageForm;
