#pragma once
// The document canvas as the application builds it, for the image-view tests
// headless and on screen: a client-aligned view zoomed to 0.75 over a
// picture larger than the viewport, a frame ring and an emblem blended over
// it, a rubber band bound to the emblem, and an opacity gauge bar below.
// Header only: included by test binaries that link the bitmap engine.
#include <algorithm>
#include <cmath>

#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_RangeBars.h"
#include "platform/vcl/Forms.h"

namespace vtest {

struct ViewScene {
  TForm* form = nullptr;
  TImgView32* view = nullptr;
  TGaugeBar* opacity = nullptr;
  TBitmapLayer* ring = nullptr;
  TBitmapLayer* emblem = nullptr;
  TRubberbandLayer* band = nullptr;
};

// Creates the form and everything on it; the caller shows it.
inline ViewScene BuildViewScene() {
  ViewScene s;
  Application->CreateForm(s.form);
  s.form->SetBounds(20, 20, 640, 480);
  s.opacity = new TGaugeBar(s.form);
  s.opacity->SetParent(s.form);
  s.opacity->SetAlign(alBottom);
  s.opacity->SetMax(255);
  s.opacity->SetHandleSize(16);
  s.opacity->SetShowArrows(false);
  s.opacity->SetPosition(255);
  s.view = new TImgView32(s.form);
  s.view->SetParent(s.form);
  s.view->SetAlign(alClient);

  // A colour ramp with a checker of two blues: any shift or scaling error in
  // what is shown changes the pixels.
  TBitmap32* pic = s.view->Bitmap();
  pic->SetSize(1000, 800);
  for (int32_t y = 0; y < 800; ++y)
    for (int32_t x = 0; x < 1000; ++x)
      pic->SetPixel(x, y, MakeColor32(x * 255 / 999, y * 255 / 799, ((x / 50 + y / 50) & 1) ? 200 : 60, 255));
  s.view->SetScale(0.75f);

  s.ring = s.view->Layers()->Add<TBitmapLayer>();
  s.ring->Bitmap()->SetSize(1000, 800);
  for (int32_t y = 0; y < 800; ++y)
    for (int32_t x = 0; x < 1000; ++x) {
      const int32_t d = std::min(std::min(x, 999 - x), std::min(y, 799 - y));
      s.ring->Bitmap()->SetPixel(x, y, d < 40 ? 0x80C08040u : 0);
    }
  s.ring->Bitmap()->SetDrawMode(dmBlend);
  s.ring->SetScaled(true);
  s.ring->SetLocation(MakeFloatRect(0, 0, 1000, 800));

  s.emblem = s.view->Layers()->Add<TBitmapLayer>();
  s.emblem->Bitmap()->SetSize(120, 120);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const double r = std::hypot(x - 59.5, y - 59.5);
      const uint32_t a = r >= 60 ? 0 : uint32_t(255 * (1 - r / 60));
      s.emblem->Bitmap()->SetPixel(x, y, a << 24 | 0x2040E0u);
    }
  s.emblem->Bitmap()->SetDrawMode(dmBlend);
  s.emblem->SetScaled(true);
  s.emblem->SetLocation(MakeFloatRect(400, 300, 520, 420));

  s.band = s.view->Layers()->Add<TRubberbandLayer>();
  s.band->SetChildLayer(s.emblem);
  return s;
}

}  // namespace vtest
