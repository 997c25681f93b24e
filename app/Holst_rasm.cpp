#include "app/Holst_rasm.h"

THolst* Holst = nullptr;

THolst::THolst(TComponent* AOwner) : TForm(AOwner) {
  SetName("Holst");
  SetCaption("Canvas Size");
}
