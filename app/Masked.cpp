#include "app/Masked.h"

TMaski* Maski = nullptr;

TMaski::TMaski(TComponent* AOwner) : TForm(AOwner) {
  SetName("Maski");
  SetCaption("Masks");
}
