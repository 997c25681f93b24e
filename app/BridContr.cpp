#include "app/BridContr.h"

#include "app/MainUnit.h"

TBrid* Brid = nullptr;

TBrid::TBrid(TComponent* AOwner) : TAdjustDialog(AOwner, "Brid", "Brightness / Contrast", 330, 150) {
  GaugeBar1 = AddGauge(this, "GaugeBar1", "Brightness", 12, 12, 306, -200, 200, 0);
  GaugeBar2 = AddGauge(this, "GaugeBar2", "Contrast", 12, 56, 306, -200, 200, 0);
  GaugeBar1->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { GaugeBar1MouseUp(); };
  GaugeBar2->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { GaugeBar2MouseUp(); };
  Button3 = AddButton("Button3", "Reset", 12, 112, mrNone);
  Button1 = AddButton("Button1", "OK", 155, 112, mrOk);
  Button2 = AddButton("Button2", "Cancel", 243, 112, mrCancel);
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TBrid::FormActivate(TObject*) {
  GaugeBar1->SetPosition(0);
  GaugeBar2->SetPosition(0);
  SaveTarget();
}

void TBrid::GaugeBar1MouseUp() {
  if (!RestoreTarget()) return;
  TBitmap32* target = MainForm->EffectTarget();
  TMainForm::AdjustBrightness(target, GaugeBar1->Position());
  TMainForm::AdjustContrast(target, GaugeBar2->Position());
  RepaintView();
}

void TBrid::GaugeBar2MouseUp() {
  if (!RestoreTarget()) return;
  TBitmap32* target = MainForm->EffectTarget();
  TMainForm::AdjustContrast(target, GaugeBar2->Position());
  TMainForm::AdjustBrightness(target, GaugeBar1->Position());
  RepaintView();
}

void TBrid::Button3Click(TObject*) {
  GaugeBar1->SetPosition(0);
  GaugeBar2->SetPosition(0);
  RestoreTarget();
  RepaintView();
}

void TBrid::FormClose(TObject*, TCloseAction&) {
  if (ModalResult != mrOk) {
    RestoreTarget();
    RepaintView();
  }
  ReleaseSaved();
}
