#include "app/Im_rasm.h"

TRasm* Rasm = nullptr;

TRasm::TRasm(TComponent* AOwner) : TForm(AOwner) {
  SetName("Rasm");
  SetCaption("Image Size");
}
