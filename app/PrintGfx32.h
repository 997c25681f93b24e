#pragma once
// The "Print" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TQVTPrint : public TForm {
 public:
  explicit TQVTPrint(TComponent* AOwner);
};

extern TQVTPrint* QVTPrint;
