#pragma once
// The palette dialog: a small modal window showing a palette as a grid of
// 15 x 15 swatches on a 16-pixel pitch, 32 to a row. Moving the pointer over
// a swatch highlights it (black outline); a click on the form takes the
// highlighted colour and closes the dialog with OK. The window is built in
// code. The palette stays the caller's; it must outlive the dialog's run.
#include <cstdint>

#include "imagelib/core/hyiedefs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TPictorPaletteDialog : public TForm {
 public:
  explicit TPictorPaletteDialog(TComponent* AOwner);

  // Palette and number of swatches; Reserved has no effect.
  void SetPalette(const TIEColorTripleRec* Palette, int32_t Reserved, int32_t Count);
  // Shows the dialog modally; true when a swatch was picked.
  bool Execute();

  // The picked colour (red in the low byte); keeps its value when the
  // dialog is cancelled.
  TColor ChosenColor = TColor(0);

  // The highlighted swatch, -1 for none.
  int32_t SelectedIndex() const { return FSelected; }
  TButton* CancelButton() const { return FCancelButton; }
  // The rectangle of swatch Index in client coordinates (right and bottom
  // exclusive).
  static TRect SwatchRect(int32_t Index);

  void PaintSwatches();

 private:
  void MouseMoveSelect(int32_t X, int32_t Y);
  void ClickSwatch();
  int32_t FSelected = -1;
  const TIEColorTripleRec* FPalette = nullptr;
  int32_t FCount = 0;
  TButton* FCancelButton = nullptr;
};
