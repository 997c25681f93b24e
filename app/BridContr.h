#pragma once
// The "Brightness / Contrast" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TBrid : public TForm {
 public:
  explicit TBrid(TComponent* AOwner);
};

extern TBrid* Brid;
