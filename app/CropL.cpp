#include "app/CropL.h"

TCropLa* CropLa = nullptr;

TCropLa::TCropLa(TComponent* AOwner) : TForm(AOwner) {
  SetName("CropLa");
  SetCaption("Crop");
}
