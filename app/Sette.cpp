#include "app/Sette.h"

TPref* Pref = nullptr;

TPref::TPref(TComponent* AOwner) : TForm(AOwner) {
  SetName("Pref");
  SetCaption("Настройки");
}
