#include "app/Textures.h"

TTextur* Textur = nullptr;

TTextur::TTextur(TComponent* AOwner) : TForm(AOwner) {
  SetName("Textur");
  SetCaption("Select Texture");
}
