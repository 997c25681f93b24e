// View commands, the editor background, flattening and one-step undo.
#include <cmath>

#include "tests/app/AppScreenshot.h"
#include "tests/app/AppTestUtil.h"
#include "tests/support/Corpus.h"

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
  EXPECT_EQ(F->Redo.Kind, "effect");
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

// The main window with a real photograph, in both styles, and the about box.
TEST_F(View, Screenshots) {
  const std::string photo = CorporaRoot() + "/jpeg/pillow/flower2.jpg";
  if (!std::filesystem::exists(photo)) GTEST_SKIP() << "the photograph is missing: " << photo;
  OpenByDialog(photo);
  Pump();
  auto shot = [&](TCustomForm* form, const std::string& name) {
    WritePng(std::string(VELMORA_BUILD_DIR) + "/" + name, FormPicture(form));
  };
  ASSERT_GT(F->ImgView->Bitmap()->Width(), 0);
  EXPECT_TRUE(F->SidePanel->Visible());
  shot(F, "app-main-classic.png");
  F->N10Click(F);
  shot(F, "app-main-modern.png");
  AboutQVT->Show();
  Pump();
  shot(AboutQVT, "app-about.png");
  AboutQVT->Hide();
}

}  // namespace view_test
