#pragma once
// The "Simple Borders" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TSbor : public TForm {
 public:
  explicit TSbor(TComponent* AOwner);
};

extern TSbor* Sbor;
