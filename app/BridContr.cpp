#include "app/BridContr.h"

#include "app/MainUnit.h"

TBrid* Brid = nullptr;

TBrid::TBrid(TComponent* AOwner) : TAdjustDialog(AOwner, "Brid", "Brightness / Contrast", 330, 150) {
  GaugeBar1 = AddGauge(this, "GaugeBar1", "Brightness", 12, 12, 306, -200, 200, 0);
  GaugeBar2 = AddGauge(this, "GaugeBar2", "Contrast", 12, 56, 306, -200, 200, 0);
  GaugeBar1->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { GaugeBar1MouseUp(); };
  GaugeBar2->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { GaugeBar2MouseUp(); };
  AddButtons(112);
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

void TBrid::ZeroSliders() {
  GaugeBar1->SetPosition(0);
  GaugeBar2->SetPosition(0);
}

void TBrid::FormActivate(TObject*) {
  ZeroSliders();
  SaveTarget();
}

// Both adjustments on the saved copy, in one pass into the target; the
// two orders give different pictures, and each slider puts its own first.
void TBrid::Adjust(bool BrightnessFirst) {
  TBusyCursor busy;
  TBitmap32* target = MainForm->EffectTarget();
  if (!target || !SavedCopy()) return;
  TMainForm::AdjustBrightnessContrastFrom(SavedCopy(), target, GaugeBar1->Position(), GaugeBar2->Position(),
                                          BrightnessFirst);
  RepaintView();
}

void TBrid::GaugeBar1MouseUp() { Adjust(true); }

void TBrid::GaugeBar2MouseUp() { Adjust(false); }
