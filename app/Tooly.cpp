#include "app/Tooly.h"

TToolka* Toolka = nullptr;

TToolka::TToolka(TComponent* AOwner) : TForm(AOwner) {
  SetName("Toolka");
  SetCaption("Toolka");
}
