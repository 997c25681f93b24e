#pragma once
// "Sharpness": the strength of the sharpening (2..5) that Preview and the
// Sharpness command apply.
#include "app/EffectDialog.h"

class TEffect : public TEffectDialog {
 public:
  explicit TEffect(TComponent* AOwner);
  TGaugeBar* Value = nullptr;  // 2..5
 protected:
  void RunEffect() override;
  std::vector<int32_t> Settings() const override;
};

extern TEffect* Effect;
