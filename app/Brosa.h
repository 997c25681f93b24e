#pragma once
// The "Effect Browser" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TBrowser : public TForm {
 public:
  explicit TBrowser(TComponent* AOwner);
};

extern TBrowser* Browser;
