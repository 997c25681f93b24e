#pragma once
// "Color Balance": three sliders from cyan to red, magenta to green and
// yellow to blue, and the choice between the fast and the finer balance.
// Each slider release or choice applies the whole balance to the picture as
// it was when the dialog became active.
#include "app/EffectDialog.h"
#include "platform/vcl/StdCtrls.h"

class TGamma : public TAdjustDialog {
 public:
  explicit TGamma(TComponent* AOwner);
  TGaugeBar* GaugeBar1 = nullptr;  // "Cyan" .. "Red"
  TGaugeBar* GaugeBar2 = nullptr;  // "Magenta" .. "Green"
  TGaugeBar* GaugeBar3 = nullptr;  // "Yellow" .. "Blue"
  TGroupBox* GroupBox1 = nullptr;  // "Speed and Quality"
  TRadioButton* Speed = nullptr;   // "Best speed"
  TRadioButton* Qval = nullptr;    // "Best quality"

  void FormActivate(TObject* Sender);
  void SetBalance();

 protected:
  void ZeroSliders() override;
};

extern TGamma* Gamma;
