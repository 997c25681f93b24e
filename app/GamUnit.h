#pragma once
// The "Color Balance" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TGamma : public TForm {
 public:
  explicit TGamma(TComponent* AOwner);
};

extern TGamma* Gamma;
