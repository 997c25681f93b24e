/*
 * Builds the colour balance dialog and turns its three slider positions and one quality choice
 * into a single BalanceColorsFrom call. Activation zeroes the sliders and saves the target; each
 * later slider release or radio click starts again from that copy, so successive moves replace one
 * another instead of adding up.
 */
#include "app/GamUnit.h"

#include "app/MainUnit.h"

TGamma* Gamma = nullptr;

TGamma::TGamma(TComponent* AOwner) : TAdjustDialog(AOwner, "Gamma", "Color Balance", 330, 250) {
  struct Row {
    TGaugeBar** Bar;
    const char* Name;
    const char* Left;
    const char* Right;
  };
  // Bar holds the address of the field, because the gauges do not exist until the loop creates
  // them.
  const Row rows[] = {{&GaugeBar1, "GaugeBar1", "Cyan", "Red"},
                      {&GaugeBar2, "GaugeBar2", "Magenta", "Green"},
                      {&GaugeBar3, "GaugeBar3", "Yellow", "Blue"}};
  int32_t y = 12;
  for (const Row& r : rows) {
    AddLabel(this, r.Left, 12, y);
    TLabel* right = AddLabel(this, r.Right, 270, y);
    right->SetAlignment(taRightJustify);
    right->SetAutoSize(false);
    // Ends at 218 + 100 = 318, the gauge's own right end (12 + 306).
    right->SetBounds(218, y, 100, 13);
    *r.Bar = AddGauge(this, r.Name, "", 12, y, 306, -50, 50, 0);
    (*r.Bar)->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { SetBalance(); };
    y += 40;
  }
  GroupBox1 = AddGroup("Speed and Quality", 12, y + 2, 306, 48);
  Speed = new TRadioButton(this);
  Speed->SetName("Speed");
  Speed->SetParent(GroupBox1);
  Speed->SetBounds(12, 20, 120, 17);
  Speed->SetCaption("Best speed");
  // Checked before OnClick is bound, so setting the default cannot run SetBalance.
  Speed->SetChecked(true);
  Qval = new TRadioButton(this);
  Qval->SetName("Qval");
  Qval->SetParent(GroupBox1);
  Qval->SetBounds(160, 20, 120, 17);
  Qval->SetCaption("Best quality");
  Speed->OnClick = [this](TObject*) { SetBalance(); };
  Qval->OnClick = [this](TObject*) { SetBalance(); };
  AddButtons(212);
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

void TGamma::ZeroSliders() {
  for (TGaugeBar* g : {GaugeBar1, GaugeBar2, GaugeBar3}) g->SetPosition(0);
}

void TGamma::FormActivate(TObject*) {
  // Only the mouse release is bound on the gauges, so zeroing them here applies no balance before
  // the copy is taken.
  ZeroSliders();
  SaveTarget();
}

// The balance is worked from the saved copy straight into the target, so
// the picture is not first put back and then changed in a second pass.
void TGamma::SetBalance() {
  TBusyCursor busy;
  TBitmap32* target = MainForm->EffectTarget();
  // A radio click before any activation has no copy to start from.
  if (!target || !SavedCopy()) return;
  TMainForm::BalanceColorsFrom(SavedCopy(), target, GaugeBar1->Position(), GaugeBar2->Position(),
                               GaugeBar3->Position(), !Speed->Checked());
  RepaintView();
}
