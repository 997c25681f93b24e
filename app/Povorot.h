#pragma once
// The "Rotate" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TPovor : public TForm {
 public:
  explicit TPovor(TComponent* AOwner);
};

extern TPovor* Povor;
