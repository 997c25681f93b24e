#pragma once
// Picture file dialogs: open and save dialogs whose filter lists the
// registered picture formats.
#include "platform/vcl/Dialogs.h"

class TOpenPictureDialog : public TOpenDialog {
 public:
  explicit TOpenPictureDialog(TComponent* AOwner);
};

class TSavePictureDialog : public TSaveDialog {
 public:
  explicit TSavePictureDialog(TComponent* AOwner);
};
