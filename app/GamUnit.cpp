#include "app/GamUnit.h"

TGamma* Gamma = nullptr;

TGamma::TGamma(TComponent* AOwner) : TForm(AOwner) {
  SetName("Gamma");
  SetCaption("Color Balance");
}
