#pragma once
// The "Frame Browser" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TMasterFrame : public TForm {
 public:
  explicit TMasterFrame(TComponent* AOwner);
};

extern TMasterFrame* MasterFrame;
