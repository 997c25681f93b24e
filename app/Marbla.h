#pragma once
// The "Капли дождя" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TMarb : public TForm {
 public:
  explicit TMarb(TComponent* AOwner);
};

extern TMarb* Marb;
