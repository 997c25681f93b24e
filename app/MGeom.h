#pragma once
// The "Geometry" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TProGeomo : public TForm {
 public:
  explicit TProGeomo(TComponent* AOwner);
};

extern TProGeomo* ProGeomo;
