#pragma once
// "Wave": amplitude, interference and frequency of the wave; the frequency
// starts at "Low" each time the dialog becomes active.
#include "app/EffectDialog.h"

class TWaves : public TEffectDialog {
 public:
  explicit TWaves(TComponent* AOwner);
  TGroupBox* GroupBox1 = nullptr;  // "Settings"
  TGaugeBar* Value = nullptr;      // "Amplitude", 1..100
  TGaugeBar* Interf = nullptr;     // "Interference", 1..15
  TComboBox* Nu = nullptr;         // "Frequency": "Low", "Medium", "High"
  void FormActivate(TObject* Sender);
 protected:
  void RunEffect() override;
  std::vector<int32_t> Settings() const override;
};

extern TWaves* Waves;
