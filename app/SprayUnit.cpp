#include "app/SprayUnit.h"

TSprayWin* SprayWin = nullptr;

TSprayWin::TSprayWin(TComponent* AOwner) : TForm(AOwner) {
  SetName("SprayWin");
  SetCaption("Spray");
}
