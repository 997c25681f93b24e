#include "app/Brosa.h"

TBrowser* Browser = nullptr;

TBrowser::TBrowser(TComponent* AOwner) : TForm(AOwner) {
  SetName("Browser");
  SetCaption("Effect Browser");
}
