#pragma once
// The "Softness" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TDeFoc : public TForm {
 public:
  explicit TDeFoc(TComponent* AOwner);
};

extern TDeFoc* DeFoc;
