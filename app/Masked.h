#pragma once
// The "Masks" dialog: a layer as large as the picture, filled with a colour,
// a top-to-bottom gradient, a tiled texture or a tiled pattern, laid over the
// photo through a grey mask picture from the program's "Masks" folder:
// where the mask is black the fill covers the photo, where it is white the
// photo shows, grey levels blend.
#include <functional>
#include <memory>

#include "app/FrameKit.h"
#include "app/LayerFrame.h"
#include "components/Thumbview.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

class TMaski : public TForm {
 public:
  explicit TMaski(TComponent* AOwner);

  TPageControl* PageControl1 = nullptr;
  TTabSheet* TabSheet1 = nullptr;  // "Shape"
  TTabSheet* TabSheet2 = nullptr;  // "Color"
  TTHumbview* View = nullptr;      // the mask pictures
  TRadioButton* Gradient = nullptr;
  TPanel *k1 = nullptr, *k2 = nullptr;
  TSpeedButton* SpeedButton4 = nullptr;  // chooses k1's colour
  TSpeedButton* SpeedButton2 = nullptr;  // chooses k2's colour
  TRadioButton* Texturka = nullptr;
  TButton* Button4 = nullptr;  // "Select Texture"
  TEdit* Edit3 = nullptr;      // the texture's file name, hidden
  TRadioButton* CheckBox1 = nullptr;
  TListView* ListView1 = nullptr;
  TImageList* ImageList1 = nullptr;
  TButton* Button3 = nullptr;  // "Preview"
  TButton* Button2 = nullptr;  // "OK"
  TButton* Conda = nullptr;    // "Cancel"
  TColorDialog* ColorDialog1 = nullptr;

  framekit::TFillControls Fill() const;
  const layerframe::TLayerKeeper& Keeper() const { return FKeeper; }

  void FormCreate(TObject* Sender);
  void UpdateObj();
  // "Select Texture": the texture dialog; its choice counts after OK only.
  void CondaClick(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void ViewDblClick(TObject* Sender);
  void NoClick(TObject* Sender);
  // Builds the fill layer and masks it; the document changes only once the
  // fill and the mask are ready.
  void Framo();
  // The selected mask, the first one when none is selected.
  std::unique_ptr<TBitmap32> LoadMask();
  // Picture's alpha becomes the intensity of Mask inverted and stretched
  // (nearest) to Picture's size; the colours stay. PaintRows, when given,
  // paints the rows First .. Last - 1 just before they are masked (runs of
  // rows that do not meet may be painted side by side).
  static void AppplyMask(TBitmap32* Picture, TBitmap32* Mask,
                         const std::function<void(int32_t, int32_t)>& PaintRows = {});

 private:
  void FormActivate();
  void ChooseColor(TPanel* Swatch);
  // What the mask layer is built from, as text: the fill, the mask's file
  // and the background's size the fill takes.
  std::string Settings() const;
  layerframe::TLayerKeeper FKeeper;
  framekit::TToolShowing FShowing;
};

extern TMaski* Maski;
