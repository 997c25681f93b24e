#include "app/BridContr.h"

TBrid* Brid = nullptr;

TBrid::TBrid(TComponent* AOwner) : TForm(AOwner) {
  SetName("Brid");
  SetCaption("Brightness / Contrast");
}
