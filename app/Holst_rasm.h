#pragma once
// The "Canvas Size" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class THolst : public TForm {
 public:
  explicit THolst(TComponent* AOwner);
};

extern THolst* Holst;
