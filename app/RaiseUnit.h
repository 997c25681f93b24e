#pragma once
// The "Relief Borders" dialog: a bevel of nested one-pixel rectangles, raised
// at the outside and sunken at the inside, drawn over the photo's own edge
// ("Frame inside") or over a coloured margin added around it ("Frame
// outside").
#include <memory>

#include "app/FrameKit.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

class TRaiser : public TForm {
 public:
  explicit TRaiser(TComponent* AOwner);

  TGroupBox* GroupBox1 = nullptr;  // "Properties"
  TEdit* Edit1 = nullptr;
  TUpDown* UpDown1 = nullptr;  // thickness p, per cent of the photo's width
  TRadioButton* CheckBox1 = nullptr;  // "Frame inside"
  TRadioButton* OutBor = nullptr;     // "Frame outside"
  TPanel* Panel2 = nullptr;           // margin colour
  TSpeedButton* Sb2 = nullptr;
  TColorDialog* BCol = nullptr;
  TEdit* Edit2 = nullptr;
  TUpDown* Gran = nullptr;  // extra margin g, per cent of the bevel width
  TButton* ButtonYES = nullptr;  // "OK"
  TButton* Button2 = nullptr;    // "Cancel"
  TButton* Button3 = nullptr;    // "Preview"

  // The document's background as it was when the dialog was shown (the
  // background itself until a preview replaced it); nullptr while the
  // dialog is closed.
  TBitmap32* SavedBackground() const { return FSaved.Picture(); }

  // The relief border around Photo from the dialog's settings, as a new
  // picture.
  std::unique_ptr<TBitmap32> MakeRelief(TBitmap32* Photo);
  // Photo with the coloured margin added for thickness P: m =
  // round(W * P * (g / 100 + 1) / 100) pixels on each side.
  std::unique_ptr<TBitmap32> AddBorder(TBitmap32* Photo, int32_t P);

  void ButtonYESClick(TObject* Sender);
  void OKIt(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Sb2Click(TObject* Sender);

 private:
  void FormActivate();
  void CancelRestore();
  // Sb2, Gran and Edit2 only with "Frame outside".
  void UpdateEnabling();
  // What the relief is built from besides the unframed picture, as text.
  std::string Settings() const;
  framekit::TKeptBackground FSaved;
  framekit::TToolShowing FShowing;
};

extern TRaiser* Raiser;
