#include "app/MGeom.h"

TProGeomo* ProGeomo = nullptr;

TProGeomo::TProGeomo(TComponent* AOwner) : TForm(AOwner) {
  SetName("ProGeomo");
  SetCaption("Geometry");
}
