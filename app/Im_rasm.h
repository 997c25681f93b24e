#pragma once
// The "Image Size" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TRasm : public TForm {
 public:
  explicit TRasm(TComponent* AOwner);
};

extern TRasm* Rasm;
