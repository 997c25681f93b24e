#include "app/PrintGfx32.h"

TQVTPrint* QVTPrint = nullptr;

TQVTPrint::TQVTPrint(TComponent* AOwner) : TForm(AOwner) {
  SetName("QVTPrint");
  SetCaption("Print");
}
