/*
 * Builds a borderless window that stays on top, with zoom and interpolation controls in one panel
 * and frame opacity and interpolation in another. It connects no handlers itself.
 */
#include "app/Tooly.h"

#include "app/FormKit.h"

TToolka* Toolka = nullptr;


TToolka::TToolka(TComponent* AOwner) : TForm(AOwner) {
  SetName("Toolka");
  SetCaption("Toolka");
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetClientWidth(180);
  SetClientHeight(190);
  ImagePanel = Place<TPanel>(this, this, 0, 0, 180, 90);
  ImagePanel->SetCaption("");
  auto* imageTitle = Place<TPanel>(this, ImagePanel, 1, 1, 178, 18);
  imageTitle->SetCaption("Image");
  Place<TLabel>(this, ImagePanel, 8, 28, 40, 13)->SetCaption("Zoom:");
  ZoomCombo = Place<TComboBox>(this, ImagePanel, 56, 24, 112, 21);
  for (const char* s : {"25%", "50%", "75%", "100%", "200%", "300%", "400%", "800%", "1600%"})
    ZoomCombo->Items()->Add(s);
  ZoomCombo->SetText("100%");
  ImageInterpolate = Place<TCheckBox>(this, ImagePanel, 8, 56, 160, 17);
  ImageInterpolate->SetCaption("Interpolation");

  // Starts 2 pixels below the 90-pixel image panel and ends at 92 + 98 = 190, the client height;
  // resizing one panel means adjusting these numbers together.
  FramePanel = Place<TPanel>(this, this, 0, 92, 180, 98);
  FramePanel->SetCaption("");
  auto* frameTitle = Place<TPanel>(this, FramePanel, 1, 1, 178, 18);
  frameTitle->SetCaption("Frame Settings");
  Place<TLabel>(this, FramePanel, 8, 26, 60, 13)->SetCaption("Opacity:");
  Opacity = Place<TGaugeBar>(this, FramePanel, 8, 44, 160, 16);
  // The maximum is set first so that 255 is within range when the position is set.
  Opacity->SetMax(255);
  Opacity->SetPosition(255);
  FrameInterpolate = Place<TCheckBox>(this, FramePanel, 8, 70, 160, 17);
  FrameInterpolate->SetCaption("Interpolation");
}
