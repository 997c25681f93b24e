#pragma once
// The "Toolka" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TToolka : public TForm {
 public:
  explicit TToolka(TComponent* AOwner);
};

extern TToolka* Toolka;
