#pragma once
// The "Sharpness" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TEffect : public TForm {
 public:
  explicit TEffect(TComponent* AOwner);
};

extern TEffect* Effect;
