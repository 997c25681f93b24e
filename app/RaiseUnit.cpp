#include "app/RaiseUnit.h"

TRaiser* Raiser = nullptr;

TRaiser::TRaiser(TComponent* AOwner) : TForm(AOwner) {
  SetName("Raiser");
  SetCaption("Relief Borders");
}
