#pragma once
// The "Spray" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TSprayWin : public TForm {
 public:
  explicit TSprayWin(TComponent* AOwner);
};

extern TSprayWin* SprayWin;
