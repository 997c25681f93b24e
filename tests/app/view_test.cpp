// View commands, the editor background, flattening and one-step undo.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "tests/app/AppScreenshot.h"
#include "tests/app/AppTestUtil.h"
#include "tests/support/Corpus.h"
#include "tests/support/GlyphInk.h"

using namespace apptest;
using namespace vtest;

namespace view_test {

class View : public AppTest {
 protected:
  void Picture(int W, int H) {
    F->ImgView->Bitmap()->SetSize(W, H);
    F->ImgView->Bitmap()->ClearWith(0xFF808080);
    F->ModifiedFlag = 100;
  }
};

TEST_F(View, ScaleComboTakesPercentagesAndKeepsTheScaleOtherwise) {
  Picture(100, 100);
  const std::pair<const char*, const char*> cases[] = {
      {"150 %", "150%"}, {"0", "150%"}, {"abc", "150%"}, {"2500", "150%"}, {"2000%", "2000%"}, {"1", "1%"}};
  for (const auto& [typed, shown] : cases) {
    F->ScaleCombo->SetText(typed);
    F->ScaleComboChange(F->ScaleCombo);
    EXPECT_EQ(F->ScaleCombo->Text(), shown) << typed;
  }
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 0.01f);
  EXPECT_EQ(F->ModifiedFlag, 100);
  // The caret waits before the "%": typing and Backspace change the number.
  F->SidePanel->SetVisible(true);
  F->pnlImage->SetVisible(true);
  Pump();
  F->ModifiedFlag = 100;
  F->ScaleCombo->SetFocus();
  F->ScaleCombo->SetText("150");
  Type("%");
  EXPECT_EQ(F->ScaleCombo->SelStart(), 3);
  Key(VK_BACK);
  EXPECT_EQ(F->ScaleCombo->Text(), "15%");
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 0.15f);
  Type("0");
  EXPECT_EQ(F->ScaleCombo->Text(), "150%");
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 1.5f);
  EXPECT_EQ(F->ModifiedFlag, 100);
}

TEST_F(View, WheelStepsStopAtTheirLimitsAndFitUsesTheClientArea) {
  Picture(2000, 1000);
  F->N1002Click(F);
  bool handled = false;
  int steps = 0;
  while (F->ImgView->Scale() > 0.2f && steps < 100) {
    F->ImgViewMouseWheelUp(F, {}, TPoint(), handled);
    ++steps;
  }
  EXPECT_EQ(steps, 17);
  EXPECT_EQ(F->ScaleCombo->Text(), "20%");
  F->ImgViewMouseWheelUp(F, {}, TPoint(), handled);
  EXPECT_EQ(F->ImgView->Scale(), 0.2f);
  F->ImgView->SetScale(19.0f);
  F->ModifiedFlag = 100;
  F->ImgViewMouseWheelDown(F, {}, TPoint(), handled);
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 20.0f);
  // The wheel itself reaches the handlers.
  Wheel(F->ImgView, 120, 50, 50);
  EXPECT_LT(F->ImgView->Scale(), 20.0f);
  F->N35Click(F);
  const TRect r = F->ImgView->GetViewportRect();
  const double expected = (2000.0 / 1000 >= double(r.Width()) / r.Height() ? r.Width() / 2000.0 : r.Height() / 1000.0) / 1.1;
  EXPECT_NEAR(F->ImgView->Scale(), expected, 1e-6);
  EXPECT_EQ(F->ModifiedFlag, 100);
  // Shortcuts reach the menu commands.
  Key('A', {VK_CONTROL});
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 1.0f);
  // An empty document is not fitted.
  F->ImgView->Bitmap()->Delete();
  F->N35Click(F);
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 1.0f);
}

TEST_F(View, CheckerboardStaysInBufferCoordinatesAndNeverReachesTheFlattenedPicture) {
  Picture(50, 40);
  F->N103Click(F);
  F->ImgView->SetScale(3.0f);
  F->ImgView->Invalidate();
  Pump();
  F->ImgView->Repaint();
  TBitmap32* buf = F->ImgView->Buffer();
  ASSERT_GT(buf->Width(), 16);
  // Far corner, beyond the picture: cells of 8 pixels from the buffer's origin.
  const int x = buf->Width() - 1, y = buf->Height() - 1;
  EXPECT_EQ(*buf->PixelPtr(x, y), ((x >> 3) & 1) == ((y >> 3) & 1) ? 0x1FB0B0B0u : 0xFFFFFFFFu);
  F->FlattenPicture();
  EXPECT_EQ(*F->FlattenedPicture->PixelPtr(0, 0), 0xFF808080u);
}

TEST_F(View, FullScreenPreviewShowsTheFlattenedDocument) {
  Picture(30, 20);
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Form, Full);
    EXPECT_EQ(Full->Image321->Bitmap()->Width(), 30);
    EXPECT_EQ(*Full->Image321->Bitmap()->PixelPtr(3, 3), 0xFF808080u);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N13));
  EXPECT_TRUE(F->FlattenedPicture->Empty());
  EXPECT_EQ(F->ModifiedFlag, 100);
}

TEST_F(View, FlatteningBlendsLayersPartlyOutsideThePicture) {
  Picture(20, 10);
  auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
  l->Bitmap()->SetSize(10, 10);
  l->Bitmap()->ClearWith(0x80FF0000);
  l->Bitmap()->SetDrawMode(dmBlend);
  l->SetLocation(TFloatRectRec{15, 5, 25, 15});
  F->FlattenPicture();
  ASSERT_EQ(F->FlattenedPicture->Width(), 20);
  ASSERT_EQ(F->FlattenedPicture->Height(), 10);
  // Independent blend of 0x80 red over grey 0x80: 0x80 + (0xFF - 0x80) * 0x80 / 255.
  const TColor32 inside = *F->FlattenedPicture->PixelPtr(16, 6);
  EXPECT_NEAR(int((inside >> 16) & 0xFF), 0x80 + (0xFF - 0x80) * 0x80 / 255, 1);
  EXPECT_NEAR(int((inside >> 8) & 0xFF), 0x80 - 0x80 * 0x80 / 255, 1);
  EXPECT_EQ(*F->FlattenedPicture->PixelPtr(14, 6), 0xFF808080u);
  EXPECT_EQ(*F->FlattenedPicture->PixelPtr(16, 4), 0xFF808080u);
}

TEST_F(View, UndoAndRedoAlternateAndDropStepsWhoseLayerIsGone) {
  Picture(400, 300);
  auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
  l->Bitmap()->SetSize(10, 10);
  l->SetLocation(TFloatRectRec{100, 50, 300, 250});
  // "size": halve the background, Undo doubles the layer back.
  F->RecordSizeUndo();
  F->ImgView->Bitmap()->SetSize(200, 150);
  Key('Z', {VK_CONTROL});
  EXPECT_EQ(F->ImgView->Bitmap()->Width(), 400);
  EXPECT_EQ(l->Location().Right, 600.0f);
  EXPECT_EQ(l->Location().Bottom, 500.0f);
  EXPECT_FALSE(F->N17->Enabled());
  EXPECT_TRUE(F->N18->Enabled());
  Key('Y', {VK_CONTROL});
  EXPECT_EQ(F->ImgView->Bitmap()->Width(), 200);
  // "effect" on the background: Undo, Redo, Undo alternate.
  F->ImgView->Bitmap()->ClearWith(0xFF000000);
  F->RecordEffectUndo();
  EXPECT_EQ(F->Undo.Target, 777);
  F->ImgView->Bitmap()->ClearWith(0xFFFFFFFF);
  F->N17Click(F);
  EXPECT_EQ(*F->ImgView->Bitmap()->PixelPtr(0, 0), 0xFF000000u);
  F->N18Click(F);
  EXPECT_EQ(*F->ImgView->Bitmap()->PixelPtr(0, 0), 0xFFFFFFFFu);
  F->N17Click(F);
  EXPECT_EQ(*F->ImgView->Bitmap()->PixelPtr(0, 0), 0xFF000000u);
  // A step whose layer is gone is dropped, not run.
  F->SelectLayer(l);
  F->RecordGeometryUndo();
  F->SelectLayer(nullptr);
  F->ImgView->Layers()->Clear();
  F->N17Click(F);
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->Redo.Kind, "none");  // dropped by the geometry step's recording
  EXPECT_EQ(*F->ImgView->Bitmap()->PixelPtr(0, 0), 0xFF000000u);
  // A size step saved from an empty picture leaves the layers where they are.
  auto* m = F->ImgView->Layers()->Add<TBitmapLayer>();
  m->SetLocation(TFloatRectRec{1, 2, 3, 4});
  F->Undo.Picture->Delete();
  F->Undo.Kind = "size";
  F->N17Click(F);
  EXPECT_EQ(m->Location().Right, 3.0f);
}

TEST_F(View, CropUndoMovesEveryLayerButTheTopmost) {
  Picture(100, 100);
  auto* a = F->ImgView->Layers()->Add<TBitmapLayer>();
  auto* b = F->ImgView->Layers()->Add<TBitmapLayer>();
  a->SetLocation(TFloatRectRec{0, 0, 10, 10});
  b->SetLocation(TFloatRectRec{0, 0, 10, 10});
  F->RecordCropUndo();
  F->Undo.CropOffset = TPoint(5, 7);
  F->N17Click(F);
  EXPECT_EQ(a->Location().Left, 5.0f);
  EXPECT_EQ(a->Location().Top, 7.0f);
  EXPECT_EQ(b->Location().Left, 0.0f);
  F->N18Click(F);
  EXPECT_EQ(a->Location().Left, 0.0f);
}

// Where a control's client point (X, Y) lies in its form's picture.
TPoint InFormPicture(TCustomForm* Form, TWinControl* Control, int X, int Y) {
  RECT top;
  GetWindowRect(Form->Handle(), &top);
  POINT p(X, Y);
  ClientToScreen(Control->Handle(), &p);
  return TPoint(p.X - top.Left, p.Y - top.Top);
}

// The photograph in the main window's picture against the bitmap the image
// view shows: on a grid of points over the view, each pixel lies within the
// colours of the bitmap pixels around the point it maps to (the view may
// smooth when it scales). Returns the points compared.
int CheckShownPhoto(const RgbaImage& Shot, const std::string& Name) {
  TImgView32* v = MainForm->ImgView;
  TBitmap32* b = v->Bitmap();
  const TRect r = v->GetBitmapRect();
  const int reach = int(std::ceil(1.0 / std::max(0.01f, v->Scale()))) + 1;
  int compared = 0, wrong = 0;
  std::string first;
  for (int gy = 0; gy < 32; ++gy)
    for (int gx = 0; gx < 32; ++gx) {
      const int cx = r.Left + (r.Right - r.Left) * (2 * gx + 1) / 64;
      const int cy = r.Top + (r.Bottom - r.Top) * (2 * gy + 1) / 64;
      if (cx < 0 || cy < 0 || cx >= v->ClientWidth() || cy >= v->ClientHeight()) continue;
      const TPoint at = InFormPicture(MainForm, v, cx, cy);
      if (at.X < 0 || at.Y < 0 || at.X >= Shot.Width || at.Y >= Shot.Height) continue;
      const TPoint src = v->ControlToBitmap(TPoint(cx, cy));
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int y = std::max(0, src.Y - reach); y <= std::min(b->Height() - 1, src.Y + reach); ++y)
        for (int x = std::max(0, src.X - reach); x <= std::min(b->Width() - 1, src.X + reach); ++x) {
          const TColor32 c = *b->PixelPtr(x, y);
          const int ch[3] = {int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255};
          for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], ch[k]), hi[k] = std::max(hi[k], ch[k]);
        }
      const uint8_t* p = Shot.Pixel(at.X, at.Y);
      ++compared;
      bool ok = true;
      for (int k = 0; k < 3; ++k) ok = ok && p[k] + 2 >= lo[k] && p[k] <= hi[k] + 2;
      if (!ok && wrong++ == 0)
        first = "view point " + std::to_string(cx) + "," + std::to_string(cy) + " (bitmap " +
                std::to_string(src.X) + "," + std::to_string(src.Y) + ") shows " + std::to_string(p[0]) + "," +
                std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
  EXPECT_EQ(wrong, 0) << Name << ": " << wrong << " of " << compared << " points unlike the photograph; " << first;
  return compared;
}

// The main window with a real photograph, in both styles, and the about box.
// The pictures are written to the build folder to look at; the photograph in
// them is checked against the bitmap the view shows, the about box's icon
// against the icon the image control holds and its labels against the font
// engine's glyphs.
TEST_F(View, Screenshots) {
  const std::string photo = CorporaRoot() + "/jpeg/pillow/flower2.jpg";
  VELMORA_REQUIRE_PEER(std::filesystem::exists(photo), "the corpus photograph " + photo + " is missing");
  OpenByDialog(photo);
  Pump();
  auto shot = [&](TCustomForm* form, const std::string& name) {
    RgbaImage picture = FormPicture(form);
    WritePng(std::string(VELMORA_BUILD_DIR) + "/" + name, picture);
    return picture;
  };
  ASSERT_GT(F->ImgView->Bitmap()->Width(), 0);
  EXPECT_TRUE(F->SidePanel->Visible());
  EXPECT_GT(CheckShownPhoto(shot(F, "app-main-classic.png"), "classic"), 200);
  F->N10Click(F);
  EXPECT_GT(CheckShownPhoto(shot(F, "app-main-modern.png"), "modern"), 200);
  AboutQVT->Show();
  Pump();
  const RgbaImage about = shot(AboutQVT, "app-about.png");
  AboutQVT->Hide();

  // The icon over the panel: the icon drawn by itself on the panel's colour.
  TImage* icon = AboutQVT->ProgramIcon;
  const TPoint iconAt = InFormPicture(AboutQVT, AboutQVT->Panel1, icon->Left(), icon->Top());
  const uint32_t panel = uint32_t(ColorToRGB(AboutQVT->Panel1->Color()));
  TBitmap alone;
  alone.SetSize(icon->Width(), icon->Height());
  alone.Canvas()->Brush()->SetColor(AboutQVT->Panel1->Color());
  alone.Canvas()->FillRect(TRect(0, 0, icon->Width(), icon->Height()));
  alone.Canvas()->Draw(0, 0, icon->Picture()->Graphic());
  int iconWrong = 0, iconInk = 0;
  for (int y = 0; y < icon->Height(); ++y)
    for (int x = 0; x < icon->Width(); ++x) {
      const uint32_t want = uint32_t(ColorToRGB(alone.Canvas()->Pixels(x, y)));  // 0x00BBGGRR
      const uint8_t* p = about.Pixel(iconAt.X + x, iconAt.Y + y);
      const uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      iconWrong += got != want;
      iconInk += want != panel;
    }
  EXPECT_EQ(iconWrong, 0) << "the about box's icon differs from the icon drawn alone";
  EXPECT_GT(iconInk, 100) << "the icon drawn alone is empty";

  // The maker's name in its label's font and colour, on the panel.
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  TLabel* label = AboutQVT->Label1;
  const TPoint labelAt = InFormPicture(AboutQVT, AboutQVT->Panel1, label->Left(), label->Top());
  GlyphInk ink(about.Width, about.Height);
  FontEngine::FontRequest request;
  request.FaceName = label->Font()->Name();
  request.Height = label->Font()->Height();
  request.Weight = label->Font()->Style().Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  ink.Text(request, labelAt.X, labelAt.Y, label->Caption());
  const auto rgb = [](TColor c) {
    const uint32_t v = uint32_t(ColorToRGB(c));
    return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
  };
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = about.Pixel(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  std::pair<int, int> first;
  EXPECT_EQ(ink.Mismatches(labelAt.X, labelAt.Y, labelAt.X + label->Width(), labelAt.Y + label->Height(), pixel,
                           rgb(label->Font()->Color()), rgb(AboutQVT->Panel1->Color()), &first),
            0)
      << "the label \"" << label->Caption() << "\" differs from its glyphs, first at " << first.first << ","
      << first.second;
}

}  // namespace view_test
