/*
 * Builds the wave effect's dialog and hands its run to the main window's dispatcher under the key
 * "wave", while the settings are read straight from the controls.
 */
#include "app/WaveUnit.h"

#include "app/MainUnit.h"

TWaves* Waves = nullptr;

TWaves::TWaves(TComponent* AOwner) : TEffectDialog(AOwner, "Waves", "Wave", 200) {
  GroupBox1 = AddGroup("Settings", 8, 4, 264, 150);
  Value = AddGauge(GroupBox1, "Value", "Amplitude", 10, 18, 244, 1, 100, 1);
  Interf = AddGauge(GroupBox1, "Interf", "Interference", 10, 60, 244, 1, 15, 1);
  AddLabel(GroupBox1, "Frequency", 10, 104);
  Nu = new TComboBox(this);
  Nu->SetName("Nu");
  Nu->SetParent(GroupBox1);
  Nu->SetBounds(10, 120, 244, 21);
  // A pick-only list: no typed text can leave the index outside the three entries.
  Nu->SetStyle(csDropDownList);
  for (const char* s : {"Low", "Medium", "High"}) Nu->Items()->Add(s);
  Nu->SetItemIndex(0);
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

void TWaves::FormActivate(TObject*) { Nu->SetItemIndex(0); }

void TWaves::RunEffect() { MainForm->EffectDispatcher("wave"); }

// Frequency travels as its list index, so "Medium" gives 1.
std::vector<int32_t> TWaves::Settings() const { return {Value->Position(), Interf->Position(), Nu->ItemIndex()}; }
