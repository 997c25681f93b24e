#include "app/NewImageUnit.h"

TNewImageForm* NewImageForm = nullptr;

TNewImageForm::TNewImageForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("NewImageForm");
  SetCaption("New Project");
}
