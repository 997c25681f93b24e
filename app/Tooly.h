#pragma once
// "Toolka": a small always-on-top panel with zoom and opacity controls.
// It is laid out but has no commands, and nothing shows it.
#include "gfx32/Gfx32_RangeBars.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TToolka : public TForm {
 public:
  explicit TToolka(TComponent* AOwner);
  TPanel* ImagePanel = nullptr;
  TComboBox* ZoomCombo = nullptr;
  TCheckBox* ImageInterpolate = nullptr;
  TPanel* FramePanel = nullptr;
  TGaugeBar* Opacity = nullptr;
  TCheckBox* FrameInterpolate = nullptr;
};

extern TToolka* Toolka;
