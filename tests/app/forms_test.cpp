// The program's forms and the main window's commands.
#include "tests/app/AppTestUtil.h"

using namespace apptest;
using namespace vtest;

namespace forms_test {

class Forms : public AppTest {};

TEST_F(Forms, ThirtyThreeFormsInOrderWithTheirCaptions) {
  const char* expected[] = {"Velmora", "New Project", "GIF Properties", "JPEG Compression", "Relief Borders",
                            "Add Text", "Color Balance", "Rotate", "Brightness / Contrast", "Image Size",
                            "Canvas Size", "Full", "Sharpness", "Softness", "Spray", "Постеризация", "Wave",
                            "Print", "About", "Simple Borders", "Капли дождя", "Transparent Color", "Masks",
                            "Crop", "Select Texture", "Geometry", "Toolka", "Vector Frames", "Simple Frames",
                            "Artistic Frames", "Frame Browser", "Effect Browser", "Настройки"};
  std::vector<TCustomForm*> forms;
  for (int32_t i = 0; i < Application->ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomForm*>(Application->Components(i))) forms.push_back(f);
  ASSERT_EQ(forms.size(), std::size(expected));
  for (size_t i = 0; i < forms.size(); ++i) EXPECT_EQ(forms[i]->Caption(), expected[i]) << i;
  EXPECT_EQ(Application->MainForm(), F);
  EXPECT_EQ(Application->Title, "Velmora");
  // Nothing but the main window shows.
  for (size_t i = 1; i < forms.size(); ++i) EXPECT_FALSE(forms[i]->Visible()) << expected[i];
}

TEST_F(Forms, WithoutADocumentTheDocumentCommandsAreDisabled) {
  F->mnFile->PopupOpening();
  EXPECT_FALSE(F->Save1->Enabled());
  EXPECT_FALSE(F->N3->Enabled());
  EXPECT_TRUE(F->mnFileOpen->Enabled());
  F->N8->PopupOpening();
  for (int32_t i = 0; i < F->N8->Count(); ++i) {
    if (F->N8->Items(i)->Count() == 0) {
      EXPECT_FALSE(F->N8->Items(i)->Enabled()) << F->N8->Items(i)->Caption();
    }
  }
  // Unbound commands stay disabled until they exist, also on the Steps panel.
  EXPECT_FALSE(F->N70->Enabled());
  EXPECT_FALSE(F->LbButton2->Enabled());
  EXPECT_TRUE(F->LbButton1->Enabled());
  EXPECT_TRUE(F->N30->Enabled());
}

TEST_F(Forms, BothToolbarsFollowTheirMenuItems) {
  ASSERT_EQ(F->ToolButton10->MenuItem(), F->N17);
  ASSERT_EQ(F->ToolButton5->MenuItem(), F->N17);
  ASSERT_EQ(F->ToolButton12->MenuItem(), F->N18);
  F->N17->SetEnabled(true);
  EXPECT_TRUE(F->ToolButton10->Enabled());
  EXPECT_TRUE(F->ToolButton5->Enabled());
  F->N17->SetEnabled(false);
  EXPECT_FALSE(F->ToolButton10->Enabled());
  EXPECT_FALSE(F->ToolButton5->Enabled());
  // Modern shows the cool bar instead of the control bar.
  ASSERT_TRUE(ChooseMenu(F->N10));
  EXPECT_FALSE(F->ControlBar1->Visible());
  EXPECT_TRUE(F->CoolBar1->Visible());
  EXPECT_EQ(F->LbButton1->Style(), bsModern);
  ASSERT_TRUE(ChooseMenu(F->N7));
  EXPECT_TRUE(F->ControlBar1->Visible());
  EXPECT_FALSE(F->CoolBar1->Visible());
  EXPECT_EQ(F->LbButton1->Style(), bsNormal);
}

TEST_F(Forms, AboutBoxShowsModally) {
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Form, AboutQVT);
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N30));
  EXPECT_EQ(AboutQVT->VxLabel1->Caption(), "Velmora 2.51");
}

}  // namespace forms_test
