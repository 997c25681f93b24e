#pragma once
// The raindrops dialog: magnification (1..50) and wind force (1..300) of the drops.
#include "app/EffectDialog.h"

class TMarb : public TEffectDialog {
 public:
  explicit TMarb(TComponent* AOwner);
  TGroupBox* GroupBox1 = nullptr;  // effect settings
  TGaugeBar* Scal = nullptr;       // magnification, 1..50
  TGaugeBar* Freq = nullptr;       // wind force, 1..300
 protected:
  void RunEffect() override;
  std::vector<int32_t> Settings() const override;
};

extern TMarb* Marb;
