#include "app/MasFrame.h"

TMasterFrame* MasterFrame = nullptr;

TMasterFrame::TMasterFrame(TComponent* AOwner) : TForm(AOwner) {
  SetName("MasterFrame");
  SetCaption("Frame Browser");
}
