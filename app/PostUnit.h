#pragma once
// The "Постеризация" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TPosta : public TForm {
 public:
  explicit TPosta(TComponent* AOwner);
};

extern TPosta* Posta;
