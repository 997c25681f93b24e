#include "app/SetaTrans.h"

TSTC* STC = nullptr;

TSTC::TSTC(TComponent* AOwner) : TForm(AOwner) {
  SetName("STC");
  SetCaption("Transparent Color");
}
