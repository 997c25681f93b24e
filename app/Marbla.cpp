#include "app/Marbla.h"

TMarb* Marb = nullptr;

TMarb::TMarb(TComponent* AOwner) : TForm(AOwner) {
  SetName("Marb");
  SetCaption("Капли дождя");
}
