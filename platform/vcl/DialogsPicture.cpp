// Picture file dialogs.
#include "platform/vcl/ExtDlgs.h"

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {
  // Filter is set after the base constructor and remains a plain property that callers may
  // replace.
  Filter = GraphicFilter(GraphicClassOf<TGraphic>());
}

TSavePictureDialog::TSavePictureDialog(TComponent* AOwner) : TSaveDialog(AOwner) {
  Filter = GraphicFilter(GraphicClassOf<TGraphic>());
}
