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
};

extern TFull* Full;
