#include "app/Effect_gen.h"

TEffect* Effect = nullptr;

TEffect::TEffect(TComponent* AOwner) : TForm(AOwner) {
  SetName("Effect");
  SetCaption("Sharpness");
}
