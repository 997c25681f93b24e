/*
 * Shows a one-gauge dialog, strength 1..100, and runs the "spray" effect through MainForm's
 * dispatcher.
 */
#include "app/SprayUnit.h"

#include "app/MainUnit.h"

TSprayWin* SprayWin = nullptr;

TSprayWin::TSprayWin(TComponent* AOwner) : TEffectDialog(AOwner, "SprayWin", "Spray", 100) {
  Value = AddGauge(this, "Value", "Spray", 12, 12, 256, 1, 100, 1);
}

void TSprayWin::RunEffect() { MainForm->EffectDispatcher("spray"); }
