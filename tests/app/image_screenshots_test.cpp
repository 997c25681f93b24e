// Pictures to look at: each dialog of the Image menu on a real photograph,
// written into the build folder as app-image-*.png: Crop with its bright
// rectangle and grips, Image Size, Canvas Size in "Crop Visual" with its
// focus rectangle, Geometry with a dragged corner and its dashes, and
// Rotate's preview of a turned layer beside the main window.
#include "app/CropL.h"
#include "app/Holst_rasm.h"
#include "app/Im_rasm.h"
#include "app/MGeom.h"
#include "app/Povorot.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/PhotoScreenshots.h"
#include "tests/app/EffectsTestUtil.h"
#include "tests/support/Corpus.h"

using namespace apptest;
using namespace effectstest;
using namespace vtest;

namespace image_screenshots_test {

class ImageScreenshots : public PhotoScreenshots {};

TEST_F(ImageScreenshots, CropImageSizeCanvasSizeGeometryAndRotate) {
  QueueAnswer([&](TModalRequest&) {
    // Drag the rubber band's top-left grip inwards.
    const TFloatRectRec a = CropLa->RubberBand()->GetAdjustedLocation();
    Press(CropLa->Cropos, int32_t(a.Left), int32_t(a.Top));
    MoveTo(CropLa->Cropos, int32_t(a.Left) + 60, int32_t(a.Top) + 30);
    Release(CropLa->Cropos, int32_t(a.Left) + 60, int32_t(a.Top) + 30);
    Shot(CropLa, "app-image-crop.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N114));

  QueueAnswer([&](TModalRequest&) {
    Shot(Rasm, "app-image-size.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N37));

  QueueAnswer([&](TModalRequest&) {
    Click(Holst->LbButton1, 5, 5);
    Pump();
    const TRect b = Holst->Image321->GetBitmapRect();
    const int32_t x0 = b.Left + (b.Right - b.Left) / 5, y0 = b.Top + (b.Bottom - b.Top) / 5;
    const int32_t x1 = b.Right - (b.Right - b.Left) / 4, y1 = b.Bottom - (b.Bottom - b.Top) / 4;
    Press(Holst->Image321, x0, y0);
    MoveTo(Holst->Image321, (x0 + x1) / 2, (y0 + y1) / 2);
    MoveTo(Holst->Image321, x1, y1);
    Release(Holst->Image321, x1, y1);
    // The focus rectangle lies on the window's pixels only: take them as
    // they are, without repainting the form.
    int w = 0, h = 0;
    const uint32_t* px = GetWindowPixels(Holst->Image321->Handle(), &w, &h);
    RgbaImage preview(w, h);
    for (int i = 0; px && i < w * h; ++i) {
      uint8_t* p = &preview.Pixels[size_t(i) * 4];
      p[0] = uint8_t(px[i] >> 16), p[1] = uint8_t(px[i] >> 8), p[2] = uint8_t(px[i]), p[3] = 255;
    }
    EXPECT_EQ(WriteAndJudge("app-image-canvas-visual.png", preview), "");
    Click(Holst->Button3, 5, 5);
    Shot(Holst, "app-image-canvas.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnCanvasSize));

  QueueAnswer([&](TModalRequest&) {
    const TPoint c(ProGeomo->X[1], ProGeomo->Y[1]);
    Press(ProGeomo->Dst, c.X, c.Y);
    MoveTo(ProGeomo->Dst, c.X - 40, c.Y + 20);
    MoveTo(ProGeomo->Dst, c.X - 80, c.Y + 40);
    Release(ProGeomo->Dst, c.X - 80, c.Y + 40);
    Shot(ProGeomo, "app-image-geometry.png");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPerspective));

  // A frame-like layer over the photo, turned by 30 degrees.
  auto* layer = F->ImgView->Layers()->Add<TBitmapLayer>();
  TBitmap32* p = layer->Bitmap();
  p->SetSize(160, 100);
  p->ClearWith(0xFFC08040u);
  p->FillRect(20, 20, 140, 80, 0x80FFFFFFu);
  p->SetDrawMode(dmBlend);
  layer->SetScaled(true);
  layer->SetLocation({40, 40, 200, 140});
  F->SelectLayer(layer);
  QueueAnswer([&](TModalRequest&) {
    Povor->Angle->SetPosition(30);
    Click(Povor->Button3, 5, 5);
    F->ImgView->Changed();
    Pump();
    EXPECT_EQ(WriteAndJudge("app-image-rotate.png", PathlessPicture(F)), "");
    Shot(Povor, "app-image-rotate-dialog.png");
    Click(Povor->Button2, 5, 5);
    return 0;
  });
  Povor->ShowModal();
}

}  // namespace image_screenshots_test
