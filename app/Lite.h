#pragma once
// The "Simple Frames" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TLites : public TForm {
 public:
  explicit TLites(TComponent* AOwner);
};

extern TLites* Lites;
