#pragma once
// The "Wave" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TWaves : public TForm {
 public:
  explicit TWaves(TComponent* AOwner);
};

extern TWaves* Waves;
