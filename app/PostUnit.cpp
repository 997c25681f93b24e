/*
 * Hands the gauge's value to the base dialog through Settings and starts the "post" effect through
 * MainForm's dispatcher.
 */
#include "app/PostUnit.h"

#include "app/MainUnit.h"

TPosta* Posta = nullptr;

TPosta::TPosta(TComponent* AOwner) : TEffectDialog(AOwner, "Posta", "Постеризация", 100, "Просмотр") {
  Value = AddGauge(this, "Value", "Постеризация", 12, 12, 256, 1, 100, 1);
}

void TPosta::RunEffect() { MainForm->EffectDispatcher("post"); }

std::vector<int32_t> TPosta::Settings() const { return {Value->Position()}; }
