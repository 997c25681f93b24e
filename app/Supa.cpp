#include "app/Supa.h"

TSuper* Super = nullptr;

TSuper::TSuper(TComponent* AOwner) : TForm(AOwner) {
  SetName("Super");
  SetCaption("Artistic Frames");
}
