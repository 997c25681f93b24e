#include "app/Vector.h"

TVectora* Vectora = nullptr;

TVectora::TVectora(TComponent* AOwner) : TForm(AOwner) {
  SetName("Vectora");
  SetCaption("Vector Frames");
}
