#pragma once
// The "Настройки" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TPref : public TForm {
 public:
  explicit TPref(TComponent* AOwner);
};

extern TPref* Pref;
