#pragma once
// The "Crop" form. Created at start-up with the other forms; its controls
// and commands come with the tool it belongs to, and nothing shows it yet.
#include "platform/vcl/Forms.h"

class TCropLa : public TForm {
 public:
  explicit TCropLa(TComponent* AOwner);
};

extern TCropLa* CropLa;
