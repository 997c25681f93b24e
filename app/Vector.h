#pragma once
// The "Vector Frames" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TVectora : public TForm {
 public:
  explicit TVectora(TComponent* AOwner);
};

extern TVectora* Vectora;
