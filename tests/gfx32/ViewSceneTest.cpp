// The document canvas as the application builds it: a client-aligned view
// zoomed to 0.75 over a picture larger than the viewport, a frame ring and
// an emblem blended over it, a rubber band bound to the emblem, and an
// opacity gauge bar beside it. Driven through the input entry points; the
// whole form is written to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx32/Gfx32_Image.h"
#include "tests/support/ViewScene.h"
#include "platform/winapi/WinGdi.h"
#include "tests/support/HeadlessHarness.h"

namespace viewscenetest_cpp {

using headless::HeadlessTest;

class ViewScene : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    const vtest::ViewScene scene = vtest::BuildViewScene();
    form = scene.form;
    view = scene.view;
    opacity = scene.opacity;
    ring = scene.ring;
    emblem = scene.emblem;
    band = scene.band;
    form->Show();
    Pump();
  }
  TForm* form = nullptr;
  TImgView32* view = nullptr;
  TGaugeBar* opacity = nullptr;
  TBitmapLayer* ring = nullptr;
  TBitmapLayer* emblem = nullptr;
  TRubberbandLayer* band = nullptr;
};

TEST_F(ViewScene, DragResizesTheEmblemAndTheWheelMovesTheGauge) {
  ASSERT_TRUE(view->IsSizeGripVisible());
  TRect v = view->GetViewportRect();
  ASSERT_LT(v.Right, 750);  // the picture is larger than the viewport
  view->Repaint();
  // What the control shows is the back buffer's viewport.
  for (int32_t y = 0; y < v.Bottom; y += 37)
    for (int32_t x = 0; x < v.Right; x += 41)
      ASSERT_EQ(ColorToRGB(view->Canvas()->Pixels(x, y)), Color32ToWinColor(view->Buffer()->GetPixel(x, y)))
          << x << "," << y;

  const TFloatRectRec a = band->GetAdjustedLocation();
  TRect r = FloatRectToRect(a, rmNearest);
  ASSERT_GT(r.Right, 0);
  ASSERT_LT(r.Right, v.Right);
  Press(view, r.Right - 1, r.Bottom - 1);
  MoveTo(view, r.Right - 1 + 30, r.Bottom - 1 + 15);
  Release(view, r.Right - 1 + 30, r.Bottom - 1 + 15);
  // A size drag puts the edge under the mouse, in bitmap pixels.
  EXPECT_NEAR(emblem->Location().Right, 400 + (r.Right - 1 + 30 - a.Left) / 0.75, 1e-3);
  EXPECT_NEAR(emblem->Location().Bottom, 300 + (r.Bottom - 1 + 15 - a.Top) / 0.75, 1e-3);
  EXPECT_GT(emblem->Location().Right, 555.0f);
  EXPECT_FLOAT_EQ(emblem->Location().Left, 400.0f);
  EXPECT_EQ(band->Location(), emblem->Location());

  opacity->SetFocus();
  Wheel(opacity, -120, 50, 8);
  EXPECT_EQ(opacity->Position(), 255 - opacity->SmallChange());

  // The shot: each custom-drawn control's shown pixels at its place on the form.
  TBitmap32 shot;
  shot.SetSize(form->ClientWidth(), form->ClientHeight());
  shot.ClearWith(clWhite32);
  auto grab = [&](TCustomControl* c, int32_t x, int32_t y) {
    c->Repaint();
    BitBlt(shot.DC(), x, y, c->Width(), c->Height(), c->Canvas()->Handle(), 0, 0, SRCCOPY);
  };
  grab(view, view->Left(), view->Top());
  grab(view->HScroll(), view->Left() + view->HScroll()->Left(), view->Top() + view->HScroll()->Top());
  grab(view->VScroll(), view->Left() + view->VScroll()->Left(), view->Top() + view->VScroll()->Top());
  grab(opacity, opacity->Left(), opacity->Top());
  // The grip's corner as the view drew it.
  const TRect g = view->GetSizeGripRect();
  BitBlt(shot.DC(), view->Left() + g.Left, view->Top() + g.Top, g.Width(), g.Height(), view->Canvas()->Handle(),
         g.Left, g.Top, SRCCOPY);
  EXPECT_EQ(Color32ToWinColor(shot.GetPixel(opacity->Left() + 100, opacity->Top() + 8)),
            ColorToRGB(opacity->Canvas()->Pixels(100, 8)));
  shot.ResetAlpha();  // GDI drawing leaves the alpha bytes at 0
  shot.SaveToFile(std::string(VELMORA_BUILD_DIR) + "/view_scene.bmp");
}

}  // namespace viewscenetest_cpp
