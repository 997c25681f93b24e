#pragma once
// The "Add Text" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TTexter : public TForm {
 public:
  explicit TTexter(TComponent* AOwner);
};

extern TTexter* Texter;
