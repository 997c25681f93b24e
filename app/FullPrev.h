#pragma once
// The full-screen preview: the flattened document on a black screen.
#include "gfx32/Gfx32_Image.h"
#include "platform/vcl/Forms.h"

class TFull : public TForm {
 public:
  explicit TFull(TComponent* AOwner);
  TImage32* Image321 = nullptr;
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void Image321Click(TObject* Sender);
  // Takes the picture to show. One larger than the screen is reduced to the
  // screen's size here, with the preview's own linear filter, so the preview
  // draws at once and every repaint is cheap; a smaller one is kept whole
  // and enlarged as it is drawn.
  void ShowPicture(TBitmap32* Picture);
};

extern TFull* Full;
