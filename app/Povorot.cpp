#include "app/Povorot.h"

TPovor* Povor = nullptr;

TPovor::TPovor(TComponent* AOwner) : TForm(AOwner) {
  SetName("Povor");
  SetCaption("Rotate");
}
