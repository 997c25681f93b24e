#include "app/SimBordr.h"

TSbor* Sbor = nullptr;

TSbor::TSbor(TComponent* AOwner) : TForm(AOwner) {
  SetName("Sbor");
  SetCaption("Simple Borders");
}
