#pragma once
// "Spray": how far each pixel may take its colour from (1..100).
#include "app/EffectDialog.h"

class TSprayWin : public TEffectDialog {
 public:
  explicit TSprayWin(TComponent* AOwner);
  TGaugeBar* Value = nullptr;  // 1..100
 protected:
  void RunEffect() override;
};

extern TSprayWin* SprayWin;
