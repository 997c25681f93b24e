#include "app/WaveUnit.h"

TWaves* Waves = nullptr;

TWaves::TWaves(TComponent* AOwner) : TForm(AOwner) {
  SetName("Waves");
  SetCaption("Wave");
}
