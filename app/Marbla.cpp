/*
 * Sets up the raindrops dialog's two gauges and leaves the effect itself to the main form's
 * dispatcher, chosen by name.
 */
#include "app/Marbla.h"

#include "app/MainUnit.h"

TMarb* Marb = nullptr;

TMarb::TMarb(TComponent* AOwner) : TEffectDialog(AOwner, "Marb", "Капли дождя", 160, "Просмотр") {
  GroupBox1 = AddGroup("Настройка эффекта", 8, 4, 264, 108);
  Scal = AddGauge(GroupBox1, "Scal", "Увеличение", 10, 18, 244, 1, 50, 10);
  Freq = AddGauge(GroupBox1, "Freq", "Сила ветра", 10, 60, 244, 1, 300, 210);
}

void TMarb::RunEffect() { MainForm->EffectDispatcher("textur"); }

// Wind force goes first, then magnification, the reverse of the gauges' creation order: positions
// 210 and 10 give {210, 10}.
std::vector<int32_t> TMarb::Settings() const { return {Freq->Position(), Scal->Position()}; }
