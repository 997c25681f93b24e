#pragma once
// The "Relief Borders" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TRaiser : public TForm {
 public:
  explicit TRaiser(TComponent* AOwner);
};

extern TRaiser* Raiser;
