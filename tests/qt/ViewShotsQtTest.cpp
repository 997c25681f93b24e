// The image view on screen with its gadgets: a navigator beside its view,
// a lasso whose marching ants move between two pictures, a rectangle being
// drawn and resized, a stack of placed, masked and lens layers with box,
// grips and dimming, and the panes of both print previews. The window must
// show the back buffer and, over it, only the ants of the selection (or the
// dashes and grips of a rectangle being edited). Every picture goes to the
// build folder to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <string>

#include "imagelib/core/pictorview.h"
#include "imagelib/io/ieprnform.h"
#include "imagelib/io/pictorio.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Printers.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TestImage.h"

namespace view_shots_qt_test {

// A photograph-like picture: a sky over green ground, a red sun.
void Landscape(TIEBitmap* b, int w, int h) {
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w * 3 / 4, dy = y - h / 4;
      const bool sun = dx * dx + dy * dy < w * w / 100;
      b->SetPixel24(x, y, sun ? TIEColorTripleRec{30, 40, 230}
                              : y < h * 3 / 5 ? TIEColorTripleRec{230, uint8_t(120 + y * 100 / h), 90}
                                              : TIEColorTripleRec{40, uint8_t(120 + (x * 7 + y * 3) % 60), 30});
    }
}

class ViewShotsQt : public qt_test::ImagelibQtFixture {
 protected:
  void SetUp() override {
    ImagelibQtFixture::SetUp();
    if (HasFatalFailure()) return;
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 640, 300);
    form->SetColor(TColor(0xE0E0E0));
    form->Show();
  }
  TPictorView* AddView(int x, int y, int w, int h) {
    auto* v = new TPictorView(form);
    v->SetBorderStyle(bsNone);
    v->SetBounds(x, y, w, h);
    v->SetParent(form);
    return v;
  }
  // Lets the timers run for a while (the ants wait a few ticks after a change).
  static void Run(int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      Sleep(20);
      velmora_qt::Pump();
    }
  }
  // The form's client area as shown, written to the build folder as Name.
  QImage Grab(const std::string& Name) {
    velmora_qt::Pump();
    const QImage shot = View(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString(std::string(VELMORA_BUILD_DIR) + "/" + Name));
    return shot;
  }
  // The part of a grab of Form's client area over v's client area.
  static vtest::RgbaImage Cut(const QImage& shot, TPictorView* v, TWinControl* Form) {
    const TPoint o = Form->ScreenToClient(v->ClientToScreen(TPoint(0, 0)));
    vtest::RgbaImage img(v->ClientWidth(), v->ClientHeight());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        const QRgb c = shot.pixel(o.X + x, o.Y + y);
        uint8_t* p = img.Pixel(x, y);
        p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c)), p[3] = 255;
      }
    return img;
  }
  vtest::RgbaImage Cut(const QImage& shot, TPictorView* v) { return Cut(shot, v, form); }
  // What v must show: its back buffer and, when it has a selection, the
  // ants at Phase drawn over it.
  static vtest::RgbaImage Expected(TPictorView* v, int Phase) {
    vtest::RgbaImage img = IEBitmapToRgba(*v->BackBuffer());
    if (!v->Selected()) return img;
    // The ants alone, on a canvas of a colour they never take.
    constexpr TColor kUnset = TColor(0x030201);
    TBitmap ants;
    ants.SetPixelFormat(pf24bit);
    ants.SetSize(img.Width, img.Height);
    ants.Canvas()->Brush()->SetColor(kUnset);
    ants.Canvas()->FillRect(TRect(0, 0, img.Width, img.Height));
    const int32_t* di = v->GetCurrentLayer()->DrawingInfo;
    v->SelectionMask()->DrawMarchingAnts(ants.Canvas(), di[0], di[1], di[2], di[3], di[4], di[5], di[6], di[7],
                                         Phase, v->AntsColor1(), v->AntsColor2());
    for (int y = 0; y < img.Height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(ants.ScanLine(y));
      for (int x = 0; x < img.Width; ++x) {
        const uint8_t* s = row + 3 * x;
        if (s[0] == 3 && s[1] == 2 && s[2] == 1) continue;
        uint8_t* p = img.Pixel(x, y);
        p[0] = s[2], p[1] = s[1], p[2] = s[0];
      }
    }
    return img;
  }
  // The grab over v equals its back buffer plus the ants at v's phase;
  // returns the pixels the ants changed.
  int ExpectBackBufferPlusAnts(const QImage& shot, TPictorView* v) {
    const vtest::RgbaImage shown = Cut(shot, v);
    const vtest::ImageDiff d = vtest::CompareImages(shown, Expected(v, v->AntsPhase()));
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
    return int(vtest::CompareImages(shown, IEBitmapToRgba(*v->BackBuffer())).DifferentPixels);
  }
  // Mouse input at a client point of v, as the user gives it (button 1
  // presses, -1 releases, 0 only moves).
  static void Mouse(TPictorView* v, int x, int y, int button) {
    const TPoint p = v->ClientToScreen(TPoint(x, y));
    InputMouseMove(p.X, p.Y);
    if (button != 0) InputMouseButton(InputButton::Left, button > 0, p.X, p.Y);
    velmora_qt::Pump();
  }

  TForm* form = nullptr;
};

TEST_F(ViewShotsQt, ANavigatorBesideItsView) {
  TPictorView* view = AddView(10, 10, 400, 280);
  TPictorView* nav = AddView(420, 10, 200, 150);
  Landscape(view->GetIEBitmap(), 800, 600);
  view->SetCenter(false);
  view->Update();
  view->SetNavigator(nav);
  view->SetViewXY(200, 150);
  Run(300);
  ASSERT_EQ(nav->Zoom(), 25);
  // The rectangle is where the view's visible part lies, a quarter of its size.
  auto expectRectangle = [&](const QImage& shot, int x, int y) {
    EXPECT_EQ(ExpectBackBufferPlusAnts(shot, view), 0);  // the view has no selection
    EXPECT_GT(ExpectBackBufferPlusAnts(shot, nav), 200);
    const TIESelectionPolygon* p = nav->SelectionPolygon();
    EXPECT_EQ(p->X1, x);
    EXPECT_EQ(p->Y1, y);
    EXPECT_EQ(p->X2 - p->X1, view->ShownWidth());
    EXPECT_EQ(p->Y2 - p->Y1, view->ShownHeight());
    const vtest::RgbaImage shown = Cut(shot, nav);
    const vtest::RgbaImage back = IEBitmapToRgba(*nav->BackBuffer());
    int minX = shown.Width, minY = shown.Height, maxX = -1, maxY = -1;
    for (int yy = 0; yy < shown.Height; ++yy)
      for (int xx = 0; xx < shown.Width; ++xx)
        if (!std::equal(shown.Pixel(xx, yy), shown.Pixel(xx, yy) + 3, back.Pixel(xx, yy)))
          minX = std::min(minX, xx), maxX = std::max(maxX, xx), minY = std::min(minY, yy), maxY = std::max(maxY, yy);
    EXPECT_NEAR(minX, x / 4, 1);
    EXPECT_NEAR(minY, y / 4, 1);
    EXPECT_NEAR(maxX, p->X2 / 4, 1);
    EXPECT_NEAR(maxY, p->Y2 / 4, 1);
  };
  expectRectangle(Grab("view_navigator.png"), 200, 150);
  // Dragging the rectangle 20 navigator pixels right and 10 down scrolls
  // the view by four times as much.
  Mouse(nav, 90, 60, 1);
  Mouse(nav, 100, 65, 0);
  Mouse(nav, 110, 70, 0);
  Mouse(nav, 110, 70, -1);
  Run(300);
  EXPECT_EQ(view->ViewX(), 280);
  EXPECT_EQ(view->ViewY(), 190);
  expectRectangle(Grab("view_navigator_dragged.png"), 280, 190);
}

TEST_F(ViewShotsQt, TheAntsMarchOverTheMarkedOutside) {
  TPictorView* view = AddView(10, 10, 400, 280);
  Landscape(view->GetIEBitmap(), 300, 200);
  view->SetCenter(false);
  view->Update();
  view->SetZoom(150);
  TIESelectionOptions o = view->SelectionOptions();
  o.Include(iesoMarkOuter);
  view->SetSelectionOptions(o);
  view->SetMouseInteract({miSelectLasso});
  const TPoint path[] = {{40, 40}, {200, 25}, {330, 120}, {250, 240}, {120, 200}, {150, 130}, {60, 170}};
  Mouse(view, path[0].X, path[0].Y, 1);
  for (const TPoint& p : path) Mouse(view, p.X, p.Y, 0);
  Mouse(view, path[6].X, path[6].Y, -1);
  ASSERT_TRUE(view->Selected());
  // Two pictures at two phases: each the back buffer (with the outside
  // marked) plus the ants of its phase, and the ants have moved between them.
  vtest::RgbaImage shown[2];
  int phases[2];
  for (int i = 0; i < 2; ++i) {
    const int wanted = i == 0 ? 3 : phases[0] + 2;
    for (int k = 0; k < 100 && view->AntsPhase() < wanted; ++k) Run(20);
    ASSERT_GE(view->AntsPhase(), wanted);
    // A tick between the grab and the phase read would mismatch: read both sides.
    QImage shot;
    for (int tries = 0; tries < 10; ++tries) {
      phases[i] = view->AntsPhase();
      shot = Grab("view_lasso_ants_" + std::to_string(i) + ".png");
      if (view->AntsPhase() == phases[i]) break;
    }
    EXPECT_GT(ExpectBackBufferPlusAnts(shot, view), 300);
    shown[i] = Cut(shot, view);
  }
  EXPECT_NE(phases[0] % 8, phases[1] % 8);
  EXPECT_GT(vtest::CompareImages(shown[0], shown[1]).DifferentPixels, 100);
  // The outside is marked with the grey chequer, the inside is not.
  const vtest::RgbaImage back = IEBitmapToRgba(*view->BackBuffer());
  auto grey = [&](int x, int y) {
    const uint8_t* p = back.Pixel(x, y);
    return p[0] == 97 && p[1] == 97 && p[2] == 97;
  };
  EXPECT_TRUE(grey(10, 10) || grey(11, 10));
  EXPECT_FALSE(grey(200, 100) || grey(201, 100));
}

TEST_F(ViewShotsQt, ARectangleBeingEditedShowsOnlyDashesAndGrips) {
  TPictorView* view = AddView(10, 10, 400, 280);
  Landscape(view->GetIEBitmap(), 150, 100);
  view->SetCenter(false);
  view->Update();
  view->SetZoom(200);
  view->SetMouseInteract({miSelect});
  // Over the back buffer the window may differ only in black or white pixels
  // on the rectangle's outline or, with Grips, inside a grip's square;
  // returns how many pixels of the outline and of each grip differ.
  auto expectOverlay = [&](const QImage& shot, bool Grips, int& OnOutline, int (&InGrip)[8]) {
    const vtest::RgbaImage shown = Cut(shot, view);
    const vtest::RgbaImage back = IEBitmapToRgba(*view->BackBuffer());
    TIELayer* L = view->GetCurrentLayer();
    const TIESelectionPolygon* p = view->SelectionPolygon();
    const int x0 = L->BitmapToScreenX(p->X1), y0 = L->BitmapToScreenY(p->Y1);
    const int x2 = L->BitmapToScreenX(p->X2), y2 = L->BitmapToScreenY(p->Y2);
    const int mx = (x0 + x2) / 2, my = (y0 + y2) / 2, g = view->SelectionGripSize;
    const TPoint grips[8] = {{x0, y0}, {x2, y0}, {x2, y2}, {x0, y2}, {mx, y0}, {x2, my}, {mx, y2}, {x0, my}};
    OnOutline = 0;
    std::fill(std::begin(InGrip), std::end(InGrip), 0);
    int stray = 0;
    for (int y = 0; y < shown.Height; ++y)
      for (int x = 0; x < shown.Width; ++x) {
        const uint8_t* s = shown.Pixel(x, y);
        if (std::equal(s, s + 3, back.Pixel(x, y))) continue;
        const bool blackOrWhite = (s[0] == 0 && s[1] == 0 && s[2] == 0) || (s[0] == 255 && s[1] == 255 && s[2] == 255);
        const bool outline = ((x == x0 || x == x2 - 1) && y >= y0 && y < y2) || ((y == y0 || y == y2 - 1) && x >= x0 && x < x2);
        int grip = -1;
        for (int k = 0; k < 8 && Grips; ++k)
          if (x >= grips[k].X - g && x < grips[k].X + g && y >= grips[k].Y - g && y < grips[k].Y + g) grip = k;
        if (!blackOrWhite || (!outline && grip < 0)) ++stray;
        if (grip >= 0) ++InGrip[grip];
        else if (outline) ++OnOutline;
      }
    EXPECT_EQ(stray, 0);
  };
  int outline = 0, grips[8];
  Mouse(view, 20, 20, 1);
  Mouse(view, 120, 90, 0);
  // Being drawn: dashes, no grips.
  expectOverlay(Grab("view_rect_drawing.png"), false, outline, grips);
  EXPECT_GT(outline, 150);
  Mouse(view, 120, 90, -1);
  // The right middle grip taken and dragged: dashes and all eight grips.
  Mouse(view, 120, 55, 1);
  Mouse(view, 180, 55, 0);
  expectOverlay(Grab("view_rect_grip.png"), true, outline, grips);
  EXPECT_GT(outline, 200);
  for (int k = 0; k < 8; ++k) EXPECT_GT(grips[k], 20) << "grip " << k;
  Mouse(view, 180, 55, -1);
  EXPECT_EQ(view->SelectionRight(), 90);
}

TEST_F(ViewShotsQt, PlacedMaskedAndLensLayersWithBoxGripsAndDimming) {
  TPictorView* view = AddView(10, 10, 400, 280);
  Landscape(view->GetIEBitmap(), 400, 280);
  view->SetCenter(false);
  view->SetEnableAlphaChannel(true);
  view->Update();
  auto add = [&](int w, int h, int x, int y) {
    TIELayer* L = view->GetLayer(view->LayersAdd());
    L->Bitmap->Allocate(w, h, ie24RGB);
    L->PosX = x;
    L->PosY = y;
    return L;
  };
  // A blue panel shown through a round mask: only the disc shows.
  TIELayer* panel = add(100, 80, 20, 150);
  panel->Bitmap->Fill(TColor(0xC04010));
  TIELayer* mask = add(100, 80, 20, 150);
  mask->Bitmap->Allocate(100, 80, ie8g);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) mask->Bitmap->SetPixel8(x, y, (x - 50) * (x - 50) + (y - 40) * (y - 40) < 1200 ? 255 : 0);
  mask->IsMask = true;
  mask->Visible = false;
  // An elliptic lens over the sun.
  TIELayer* lens = add(90, 70, 250, 35);
  lens->LensEnabled = true;
  lens->LensShape = 1;
  lens->LensSource = 0;
  // A half-transparent yellow layer, stretched, current, with box, grips and the outside dimmed.
  TIELayer* top = add(60, 40, 150, 80);
  top->Bitmap->Fill(TColor(0x00E0FF));
  top->Width = 90;
  top->Height = 60;
  top->Transparency = 160;
  top->DimOutside = true;
  top->Locked = false;
  view->SetMouseInteract({miMoveLayers, miResizeLayers});
  view->Update();
  Run(100);
  view->Invalidate();
  const QImage shot = Grab("view_layers_on_screen.png");
  EXPECT_EQ(ExpectBackBufferPlusAnts(shot, view), 0);
  const vtest::RgbaImage shown = Cut(shot, view);
  auto at = [&](int x, int y) {
    const uint8_t* p = shown.Pixel(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  // Grips lie half outside the layer, so the dimming covers their outer halves.
  EXPECT_EQ(at(146, 79), 0x000000u);  // the top-left grip's frame
  EXPECT_EQ(at(146, 80), 0x616161u);
  EXPECT_EQ(at(150, 80), 0xFFFFFFu);  // inside it
  EXPECT_EQ(at(195, 76), 0x000000u);  // the top middle grip's frame
  EXPECT_EQ(at(4, 4), 0x616161u);  // the dimmed outside
  EXPECT_NE(at(5, 4), 0x616161u);
  EXPECT_EQ(at(70, 190), 0x616161u);  // the disc of the masked panel, dimmed on the even pixels
  const uint8_t* blue = shown.Pixel(71, 190);  // and blue on the others
  EXPECT_NEAR(blue[0], 0x10, 1);
  EXPECT_NEAR(blue[1], 0x40, 1);
  EXPECT_NEAR(blue[2], 0xC0, 1);
  EXPECT_GT(shown.Pixel(24, 153)[0], 60);  // the mask's corner hides the panel: sky
}

TEST_F(ViewShotsQt, PrintPreviewPanesShowTheirBackBuffers) {
  ResetPrinterDevices();
  TPictorIO io(nullptr);
  Landscape(io.WorkBitmap(), 300, 200);
  io.Params()->SetDpiX(100);
  io.Params()->SetDpiY(100);
  for (uint8_t type : {0, 1}) {
    SCOPED_TRACE(int(type));
    int asked = 0;
    Application->ModalHandler = [&](TModalRequest& r) {
      ++asked;
      velmora_qt::Pump();
      auto* base = dynamic_cast<TIEPrnFormBase*>(r.Form);
      EXPECT_NE(base, nullptr);
      if (!base) return int32_t(mrCancel);
      TPictorView* pane = base->PictorView1;
      const QImage shot = View(r.Form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const vtest::RgbaImage shown = Cut(shot, pane, r.Form);
      const vtest::ImageDiff d = vtest::CompareImages(shown, IEBitmapToRgba(*pane->BackBuffer()));
      EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
      // The page is there: white paper and the picture's sky.
      int white = 0, sky = 0;
      for (int y = 0; y < shown.Height; ++y)
        for (int x = 0; x < shown.Width; ++x) {
          const uint8_t* p = shown.Pixel(x, y);
          white += p[0] == 255 && p[1] == 255 && p[2] == 255;
          sky += p[0] == 90 && p[2] == 230;
        }
      EXPECT_GT(white, 1000);
      EXPECT_GT(sky, 100);
      return int32_t(mrCancel);
    };
    io.DoPrintPreviewDialog(type, "", false, "Print");
    Application->ModalHandler = nullptr;
    EXPECT_EQ(asked, 1);
  }
}

}  // namespace view_shots_qt_test
