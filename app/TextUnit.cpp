#include "app/TextUnit.h"

TTexter* Texter = nullptr;

TTexter::TTexter(TComponent* AOwner) : TForm(AOwner) {
  SetName("Texter");
  SetCaption("Add Text");
}
