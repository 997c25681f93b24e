#pragma once
// The "Transparent Color" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TSTC : public TForm {
 public:
  explicit TSTC(TComponent* AOwner);
};

extern TSTC* STC;
