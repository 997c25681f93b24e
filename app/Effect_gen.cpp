/*
 * A one-slider preview dialog whose sharpening the main window runs.
 */
#include "app/Effect_gen.h"

#include "app/MainUnit.h"

TEffect* Effect = nullptr;

TEffect::TEffect(TComponent* AOwner) : TEffectDialog(AOwner, "Effect", "Sharpness", 100) {
  Value = AddGauge(this, "Value", "Sharpness", 12, 12, 256, 2, 5, 2);
}

void TEffect::RunEffect() { MainForm->ApplySharpness(); }

// Not empty, so PreviewIsCurrent can hold after a Preview.
std::vector<int32_t> TEffect::Settings() const { return {Value->Position()}; }
