#pragma once
// The "New Project" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TNewImageForm : public TForm {
 public:
  explicit TNewImageForm(TComponent* AOwner);
};

extern TNewImageForm* NewImageForm;
