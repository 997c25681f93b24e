#pragma once
// "Brightness / Contrast": two sliders. Releasing one applies both
// adjustments to the picture as it was when the dialog became active, the
// released one first.
#include "app/EffectDialog.h"

class TBrid : public TAdjustDialog {
 public:
  explicit TBrid(TComponent* AOwner);
  TGaugeBar* GaugeBar1 = nullptr;  // "Brightness"
  TGaugeBar* GaugeBar2 = nullptr;  // "Contrast"

  void FormActivate(TObject* Sender);
  void GaugeBar1MouseUp();
  void GaugeBar2MouseUp();

 protected:
  void ZeroSliders() override;

 private:
  void Adjust(bool BrightnessFirst);
};

extern TBrid* Brid;
