#pragma once
// The "Select Texture" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TTextur : public TForm {
 public:
  explicit TTextur(TComponent* AOwner);
};

extern TTextur* Textur;
