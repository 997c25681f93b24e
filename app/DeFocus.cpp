#include "app/DeFocus.h"

TDeFoc* DeFoc = nullptr;

TDeFoc::TDeFoc(TComponent* AOwner) : TForm(AOwner) {
  SetName("DeFoc");
  SetCaption("Softness");
}
