#pragma once
// The "Masks" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TMaski : public TForm {
 public:
  explicit TMaski(TComponent* AOwner);
};

extern TMaski* Maski;
