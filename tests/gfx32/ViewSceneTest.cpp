// The document canvas as the application builds it: a client-aligned view
// zoomed to 0.75 over a picture larger than the viewport, a frame ring and
// an emblem blended over it, a rubber band bound to the emblem, and an
// opacity gauge bar beside it. Driven through the input entry points; the
// whole form is written to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx32/Gfx32_Image.h"
#include "platform/winapi/WinGdi.h"
#include "tests/support/HeadlessHarness.h"

namespace view_scene_test {

using headless::HeadlessTest;

class ViewScene : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(20, 20, 640, 480);
    opacity = new TGaugeBar(form);
    opacity->SetParent(form);
    opacity->SetAlign(alBottom);
    opacity->SetMax(255);
    opacity->SetHandleSize(16);
    opacity->SetShowArrows(false);
    opacity->SetPosition(255);
    view = new TImgView32(form);
    view->SetParent(form);
    view->SetAlign(alClient);

    TBitmap32* pic = view->Bitmap();
    pic->SetSize(1000, 800);
    for (int32_t y = 0; y < 800; ++y)
      for (int32_t x = 0; x < 1000; ++x)
        pic->SetPixel(x, y, MakeColor32(x * 255 / 999, y * 255 / 799, ((x / 50 + y / 50) & 1) ? 200 : 60, 255));
    view->SetScale(0.75f);

    ring = view->Layers()->Add<TBitmapLayer>();
    ring->Bitmap()->SetSize(1000, 800);
    for (int32_t y = 0; y < 800; ++y)
      for (int32_t x = 0; x < 1000; ++x) {
        const int32_t d = std::min(std::min(x, 999 - x), std::min(y, 799 - y));
        ring->Bitmap()->SetPixel(x, y, d < 40 ? 0x80C08040u : 0);
      }
    ring->Bitmap()->SetDrawMode(dmBlend);
    ring->SetScaled(true);
    ring->SetLocation(MakeFloatRect(0, 0, 1000, 800));

    emblem = view->Layers()->Add<TBitmapLayer>();
    emblem->Bitmap()->SetSize(120, 120);
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 120; ++x) {
        const double r = std::hypot(x - 59.5, y - 59.5);
        const uint32_t a = r >= 60 ? 0 : uint32_t(255 * (1 - r / 60));
        emblem->Bitmap()->SetPixel(x, y, a << 24 | 0x2040E0u);
      }
    emblem->Bitmap()->SetDrawMode(dmBlend);
    emblem->SetScaled(true);
    emblem->SetLocation(MakeFloatRect(400, 300, 520, 420));

    band = view->Layers()->Add<TRubberbandLayer>();
    band->SetChildLayer(emblem);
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

}  // namespace view_scene_test
