#pragma once
// The "Simple Borders" dialog: a flat border around the photo, filled with a
// colour, a top-to-bottom gradient, a tiled texture or one of the 38 tiled
// patterns, with a thin inner border next to the photo. The dialog collects
// the settings, previews and commits; TMainForm::BuildSimpleBorder reads its
// controls and builds the picture.
#include <memory>

#include "app/FrameKit.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

class TSbor : public TForm {
 public:
  explicit TSbor(TComponent* AOwner);

  TLabel *Label1 = nullptr, *Label2 = nullptr;
  TEdit* Edit1 = nullptr;  // border width
  TUpDown* Wd = nullptr;
  TEdit* Edit2 = nullptr;  // inner border width
  TUpDown* Cont = nullptr;
  TPanel* Panel1 = nullptr;  // inner border colour
  TSpeedButton* SpeedButton1 = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  TRadioButton* Gradient = nullptr;
  TPanel *k1 = nullptr, *k2 = nullptr;
  TSpeedButton *SpeedButton2 = nullptr, *SpeedButton4 = nullptr;
  TRadioButton* Texturka = nullptr;
  TButton* Button4 = nullptr;  // "Select texture"
  TEdit* Edit3 = nullptr;      // the texture's file name, hidden
  TRadioButton* CheckBox1 = nullptr;
  TListView* ListView1 = nullptr;
  TImageList* ImageList1 = nullptr;
  TCheckBox* Relief = nullptr;
  TButton* Button3 = nullptr;  // "Preview"
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"
  TColorDialog* ColorDialog1 = nullptr;

  // The fill controls, for the builder.
  framekit::TFillControls Fill() const;
  // The document's background as it was when the dialog was shown (the
  // background itself until a preview replaced it); nullptr while the
  // dialog is closed.
  TBitmap32* SavedBackground() const { return FSaved.Picture(); }

  void FormCreate(TObject* Sender);
  void UpdateObj();
  void Edit1Change(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);

 private:
  void FormActivate();
  void CancelRestore();
  // Runs the colour dialog from Swatch's colour; a confirmed choice
  // becomes Swatch's colour.
  void ChooseColor(TPanel* Swatch);
  // What the border is built from besides the unframed picture, as text.
  std::string Settings() const;
  framekit::TKeptBackground FSaved;
  framekit::TToolShowing FShowing;
};

extern TSbor* Sbor;
