#include "app/Lite.h"

TLites* Lites = nullptr;

TLites::TLites(TComponent* AOwner) : TForm(AOwner) {
  SetName("Lites");
  SetCaption("Simple Frames");
}
