/*
 * Supplies the shared preview dialog with two controls and leaves the smoothing itself to the main
 * window.
 */
#include "app/DeFocus.h"

#include "app/MainUnit.h"

TDeFoc* DeFoc = nullptr;

TDeFoc::TDeFoc(TComponent* AOwner) : TEffectDialog(AOwner, "DeFoc", "Softness", 124) {
  Value = AddGauge(this, "Value", "Softness", 12, 12, 256, 1, 100, 1);
  Ras = new TCheckBox(this);
  Ras->SetName("Ras");
  Ras->SetParent(this);
  Ras->SetBounds(12, 56, 160, 17);
  Ras->SetCaption("Soft Focus");
}

void TDeFoc::RunEffect() { MainForm->ApplySoftness(); }

// PreviewIsCurrent fails while either value differs from the last Preview's.
std::vector<int32_t> TDeFoc::Settings() const { return {Value->Position(), Ras->Checked() ? 1 : 0}; }
