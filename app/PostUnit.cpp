#include "app/PostUnit.h"

TPosta* Posta = nullptr;

TPosta::TPosta(TComponent* AOwner) : TForm(AOwner) {
  SetName("Posta");
  SetCaption("Постеризация");
}
