#pragma once
// The "Artistic Frames" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TSuper : public TForm {
 public:
  explicit TSuper(TComponent* AOwner);
};

extern TSuper* Super;
