#pragma once
// "Softness": how far the smoothing reaches (1..100) and "Soft Focus", one
// diagonal pass of that reach instead of repeated short passes.
#include "app/EffectDialog.h"

class TDeFoc : public TEffectDialog {
 public:
  explicit TDeFoc(TComponent* AOwner);
  TGaugeBar* Value = nullptr;  // 1..100
  TCheckBox* Ras = nullptr;    // "Soft Focus"
 protected:
  void RunEffect() override;
  std::vector<int32_t> Settings() const override;
};

extern TDeFoc* DeFoc;
