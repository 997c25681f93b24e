// The program's forms and the main window's commands.
#include "tests/app/AppTestUtil.h"

using namespace apptest;
using namespace vtest;

namespace forms_test {

// Checks the state the application has built once the AppTest fixture is up: its forms, menu
// items, toolbars and pictures, reached through the main form F and Application. Commands go
// through ChooseMenu, and a modal dialog is met by an answer queued beforehand. The picture tests
// rest on two helpers that turn a bitmap or a named resource into plain pixel lists, so what a
// control holds can be compared with the resource itself.
class Forms : public AppTest {};

TEST_F(Forms, ThirtyThreeFormsInOrderWithTheirCaptions) {
  const char* expected[] = {"Velmora", "New Project", "GIF Properties", "JPEG Compression", "Relief Borders",
                            "Add Text", "Color Balance", "Rotate", "Brightness / Contrast", "Image Size",
                            "Canvas Size", "Full", "Sharpness", "Softness", "Spray", "Постеризация", "Wave",
                            "Print", "About", "Simple Borders", "Капли дождя", "Transparent Color", "Masks",
                            "Crop", "Select Texture", "Geometry", "Toolka", "Vector Frames", "Simple Frames",
                            "Artistic Frames", "Frame Browser", "Effect Browser", "Настройки"};
  std::vector<TCustomForm*> forms;
  // Other components may sit between the forms, so the cast filters them out while keeping their
  // order; index 0 must end up being the main form, which the last loop skips.
  for (int32_t i = 0; i < Application->ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomForm*>(Application->Components(i))) forms.push_back(f);
  // Fatal on a mismatch, because the loops below index expected by a form's position.
  ASSERT_EQ(forms.size(), std::size(expected));
  for (size_t i = 0; i < forms.size(); ++i) EXPECT_EQ(forms[i]->Caption(), expected[i]) << i;
  EXPECT_EQ(Application->MainForm(), F);
  EXPECT_EQ(Application->Title, "Velmora");
  // Nothing but the main window shows.
  for (size_t i = 1; i < forms.size(); ++i) EXPECT_FALSE(forms[i]->Visible()) << expected[i];
}

TEST_F(Forms, WithoutADocumentTheDocumentCommandsAreDisabled) {
  // The states are read after the menu's opening call, so they are the ones a user would see in
  // the open menu.
  F->mnFile->PopupOpening();
  EXPECT_FALSE(F->Save1->Enabled());
  EXPECT_FALSE(F->N3->Enabled());
  EXPECT_TRUE(F->mnFileOpen->Enabled());
  F->N8->PopupOpening();
  for (int32_t i = 0; i < F->N8->Count(); ++i) {
    // An item with children is a submenu heading and is not held to this rule; only its direct
    // siblings without children are.
    if (F->N8->Items(i)->Count() == 0) {
      EXPECT_FALSE(F->N8->Items(i)->Enabled()) << F->N8->Items(i)->Caption();
    }
  }
  // The Steps panel's "Frames" stays enabled: without a picture it shows
  // nothing (the Frame Browser's tests check that).
  EXPECT_TRUE(F->LbButton2->Enabled());
  EXPECT_TRUE(F->LbButton1->Enabled());
  EXPECT_TRUE(F->N30->Enabled());
}

TEST_F(Forms, BothToolbarsFollowTheirMenuItems) {
  // These links must hold first: the checks below change only N17 and expect two buttons on
  // different bars to follow.
  ASSERT_EQ(F->ToolButton10->MenuItem(), F->N17);
  ASSERT_EQ(F->ToolButton5->MenuItem(), F->N17);
  ASSERT_EQ(F->ToolButton12->MenuItem(), F->N18);
  // Both values are set in turn, so a button that merely starts in the right state cannot pass.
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
  // Queued before the menu command, since the modal call runs inside ChooseMenu and takes its
  // result from this lambda.
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Form, AboutQVT);
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N30));
  EXPECT_EQ(AboutQVT->VxLabel1->Caption(), "Velmora 2.51");
}

// The Size x Size cell at Cell of a strip in the image list's layout
// (0xAARRGGBB, top row first), fuchsia pixels transparent.
std::vector<uint32_t> Cell(TBitmap* Strip, int32_t Size, int32_t Cell) {
  TBitmap b;
  // Works on a copy, so the format change leaves the caller's strip as it was.
  b.Assign(Strip);
  b.SetPixelFormat(pf24bit);
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < Size; ++y) {
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    // The strip must be at least (Cell + 1) * Size pixels wide and Size high. Cell 6 at size 24
    // covers columns 144 to 167.
    for (int32_t x = Cell * Size; x < (Cell + 1) * Size; ++x) {
      // Each 24-bit pixel is stored as blue, green, red, so the third byte becomes the high one.
      const uint32_t rgb = uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
      // Opaque black becomes 0xFF000000 and so stays distinct from a transparent pixel, which is
      // 0.
      out.push_back(rgb == 0xFF00FF ? 0u : 0xFF000000u | rgb);
    }
  }
  return out;
}

std::vector<uint32_t> ResourceCell(const char* Name, int32_t Size, int32_t At) {
  TBitmap strip;
  strip.LoadFromResourceName(nullptr, Name);
  return Cell(&strip, Size, At);
}

// Transparent pixels compare by alpha alone: their colour is not drawn.
std::vector<uint32_t> Visible(std::vector<uint32_t> Pixels) {
  // For example 0x00FF00FF becomes 0, equal to what Cell gives for fuchsia, while 0xFF000000 is
  // kept.
  for (uint32_t& p : Pixels)
    if ((p >> 24) == 0) p = 0;
  return Pixels;
}

TEST_F(Forms, ToolbarsAndMenusShowTheCompiledInPictures) {
  ASSERT_EQ(F->PFList->Count(), 25);
  EXPECT_EQ(F->PFList->Width(), 24);
  EXPECT_EQ(F->PFList->Height(), 24);
  // A button shows its menu item's cell of the strip, in both toolbars.
  struct Case {
    TMenuItem* Item;
    int32_t Cell;
  };
  for (const Case& c : {Case{F->mnFileOpen, 6}, Case{F->N39, 24}, Case{F->N20, 0}, Case{F->N35, 17}}) {
    for (TToolBar* bar : {F->ToolBar1, F->ToolBar3}) {
      // Reset for each bar, so a button found on the first cannot stand in for one missing from
      // the second.
      TToolButton* button = nullptr;
      for (int32_t i = 0; i < bar->ButtonCount(); ++i)
        if (bar->Buttons(i)->MenuItem() == c.Item) button = bar->Buttons(i);
      ASSERT_NE(button, nullptr) << c.Item->Caption();
      EXPECT_EQ(button->ImageIndex(), c.Cell) << c.Item->Caption();
      EXPECT_EQ(bar->Images(), F->PFList);
      // Only the image list's side needs Visible; ResourceCell already returns 0 for transparent
      // pixels.
      EXPECT_EQ(Visible(F->PFList->Pixels(button->ImageIndex())), ResourceCell("PFLIST24", 24, c.Cell))
          << c.Item->Caption();
    }
  }
  EXPECT_EQ(F->MainMenu->Images(), F->PFList);
}

TEST_F(Forms, StepsButtonsShowTheirGlyphs) {
  const std::pair<TLbButton*, const char*> steps[] = {{F->LbButton1, "STEPS_OPEN"},
                                                      {F->LbButton2, "STEPS_FRAMES"},
                                                      {F->LbButton4, "STEPS_EFFECTS"},
                                                      {F->LbButton5, "STEPS_SAVE"},
                                                      {F->LbButton3, "STEPS_PRINT"}};
  for (const auto& [button, name] : steps) {
    TBitmap* glyph = button->Glyph();
    ASSERT_NE(glyph, nullptr) << name;
    // The size is settled first because Cell reads 32 full rows and columns.
    ASSERT_EQ(glyph->Width(), 32) << name;
    ASSERT_EQ(glyph->Height(), 32) << name;
    EXPECT_EQ(button->NumGlyphs(), 1) << name;
    EXPECT_EQ(Cell(glyph, 32, 0), ResourceCell(name, 32, 0)) << name;
  }
}

TEST_F(Forms, TheAboutBoxShowsTheProgramIcon) {
  TIcon expected;
  LoadProgramIcon(&expected, 32);
  ASSERT_EQ(expected.Width(), 32);
  // Null when the picture holds no graphic or one of another kind, hence the fatal check before
  // use.
  auto* shown = dynamic_cast<TIcon*>(AboutQVT->ProgramIcon->Picture()->Graphic());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Width(), 32);
  EXPECT_EQ(shown->Pixels(), expected.Pixels());
  // Each size the icon holds loads at that size.
  for (int32_t size : kProgramIconSizes) {
    // A fresh icon for each size, so no result carries over from the previous one.
    TIcon icon;
    LoadProgramIcon(&icon, size);
    EXPECT_EQ(icon.Width(), size);
    EXPECT_EQ(icon.Pixels().size(), size_t(size) * size_t(size));
  }
}

}  // namespace forms_test
