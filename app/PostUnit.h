#pragma once
// The posterize dialog: the step between the levels each channel keeps (1..100).
#include "app/EffectDialog.h"

class TPosta : public TEffectDialog {
 public:
  explicit TPosta(TComponent* AOwner);
  TGaugeBar* Value = nullptr;  // 1..100
 protected:
  void RunEffect() override;
  std::vector<int32_t> Settings() const override;
};

extern TPosta* Posta;
