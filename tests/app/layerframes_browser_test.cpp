// The Frame Browser: its titles, a click or OK starting the one-shot timer
// that opens the chosen tool once the browser has closed, the keys, the
// menu and Steps commands, and the undo kind each tool leaves on that path.
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/Supa.h"
#include "tests/app/LayerFramesTestUtil.h"

using namespace layerframestest;

namespace layerframes_browser_test {

class FrameBrowser : public LayerFrames {
 protected:
  // N pictures in "MASTER", named so that their order is the tools' order.
  void WriteMaster(int N) {
    const std::filesystem::path dir = Folder("MASTER");
    for (int i = 0; i < N; ++i)
      WriteBmp24((dir / (std::to_string(i + 1) + " tool.bmp")).string(), 12, 9,
                 [i](int x, int y) { return uint32_t(i * 40) << 16 | uint32_t(x * 20) << 8 | uint32_t(y * 20); });
  }
  std::vector<std::string> TitlesShown() {
    std::vector<std::string> t;
    for (int i = 0; i < MasterFrame->FView->Count(); ++i)
      t.push_back(MasterFrame->FView->TileList()->GetThumbnail(i)->Title());
    return t;
  }
  // The tools in tile order.
  static std::vector<TForm*> Tools() { return {Sbor, Raiser, Lites, Maski, Vectora, Super}; }
};

TEST_F(FrameBrowser, TitlesGoOnTheTilesThereAre) {
  const std::vector<std::string> all = {"Simple Borders", "Relief Borders", "Simple Frames",
                                        "Mask Frames",    "Vector Frames",  "Artistic Frames"};
  for (int n : {6, 3, 0}) {
    SCOPED_TRACE(n);
    WriteMaster(n);
    WhenShown(MasterFrame, [&] {
      EXPECT_EQ(TitlesShown(), std::vector<std::string>(all.begin(), all.begin() + n));
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(F->N22));
    EXPECT_FALSE(F->MasTime->Enabled());
  }
}

TEST_F(FrameBrowser, AClickOnEachTileOpensItsToolAfterTheTimer) {
  WriteMaster(6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    WhenShown(MasterFrame, [&] {
      Click(MasterFrame->FView->TileList()->GetThumbnail(i), 20, 20);
      EXPECT_EQ(MasterFrame->FView->Selected(), i);
      EXPECT_TRUE(F->MasTime->Enabled());
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->N22));
    // The browser has closed; its tool is not open yet.
    EXPECT_FALSE(MasterFrame->Visible());
    EXPECT_TRUE(F->MasTime->Enabled());
    const size_t before = Requests.size();
    Advance(99);
    EXPECT_EQ(Requests.size(), before);
    WhenShown(Tools()[size_t(i)], [] { return int32_t(mrCancel); });
    Advance(1);
    EXPECT_EQ(Requests.size(), before + 1);
    EXPECT_FALSE(F->MasTime->Enabled());
    Advance(500);  // one shot
    EXPECT_EQ(Requests.size(), before + 1);
  }
}

TEST_F(FrameBrowser, OkWithNothingSelectedOrAnEmptyFolderOpensSimpleBordersAndCancelNothing) {
  for (int n : {6, 0}) {
    SCOPED_TRACE(n);
    WriteMaster(n);
    WhenShown(MasterFrame, [&] {
      MasterFrame->FView->SetSelected(-1);
      Press(MasterFrame->Button4);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->N22));
    WhenShown(Sbor, [] { return int32_t(mrCancel); });
    Advance(100);
  }
  WriteMaster(6);
  const size_t before = Requests.size();
  WhenShown(MasterFrame, [&] {
    Click(MasterFrame->FView->TileList()->GetThumbnail(3), 20, 20);
    // The click started the timer; Cancel cannot take a shown click back,
    // but a Cancel alone starts nothing.
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N22));
  WhenShown(Maski, [] { return int32_t(mrCancel); });
  Advance(100);
  WhenShown(MasterFrame, [&] {
    Press(MasterFrame->Button2);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N22));
  EXPECT_FALSE(F->MasTime->Enabled());
  Advance(1000);
  EXPECT_EQ(Requests.size(), before + 3);
}

TEST_F(FrameBrowser, ArrowsMoveReturnIsOkEscIsCancel) {
  WriteMaster(6);
  WhenShown(MasterFrame, [&] {
    EXPECT_EQ(MasterFrame->ActiveControl(), MasterFrame->FView);
    EXPECT_EQ(MasterFrame->FView->Selected(), 0);
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    EXPECT_EQ(MasterFrame->FView->Selected(), 2);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N22));
  WhenShown(Lites, [] { return int32_t(mrCancel); });
  Advance(100);
  WhenShown(MasterFrame, [&] {
    Key(VK_ESCAPE);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N22));
  EXPECT_FALSE(F->MasTime->Enabled());
}

TEST_F(FrameBrowser, StepsButtonAndNoDocument) {
  WriteMaster(6);
  WhenShown(MasterFrame, [] { return int32_t(mrCancel); });
  Click(F->LbButton2, 10, 10);
  EXPECT_EQ(Requests.size(), 1u);
  // Without a picture neither command shows the browser.
  F->SelectLayer(nullptr);
  Layers()->Clear();
  Background()->SetSize(0, 0);
  F->N22Click(F);
  F->LbButton2Click(F);
  EXPECT_EQ(Requests.size(), 1u);
}

TEST_F(FrameBrowser, UndoKindAfterOkOnTheBrowserPath) {
  WriteMaster(6);
  // A frame picture for Simple Frames.
  TBitmap32 frame;
  FillPattern(&frame, 40, 30, 255, 2);
  WriteBmp((Folder("Lite") / "f.bmp").string(), &frame);
  WriteBmp((Folder("Masks") / "m.bmp").string(), &frame);
  SplitFrame((Folder("Vector/Simple") / "v.emf").string(), 60, 40);  // a vector frame of type "Simple"
  // Artistic Frames' shipped corner tiles, when the build wrote them.
  const std::filesystem::path super = std::filesystem::path(VELMORA_BUILD_DIR) / "app" / "Super";
  const bool haveSuper = std::filesystem::is_directory(super);
  if (haveSuper) {
    std::filesystem::copy(super, Folder("Super"), std::filesystem::copy_options::recursive);
    Super->FView->SetDirectory(browserkit::BrowserFolder("Super"));
  }
  struct Case {
    int Tile;
    const char* Kind;  // the undo kind after OK
  };
  // The painted borders keep their own step; the layer tools and Artistic
  // Frames leave none, whatever was there.
  for (const Case& c : {Case{0, "holst"}, Case{1, "holst"}, Case{2, "none"}, Case{3, "none"}, Case{4, "none"},
                      Case{5, "none"}}) {
    SCOPED_TRACE(c.Tile);
    if (c.Tile == 5 && !haveSuper) continue;
    SetPhoto(60, 40);
    F->Undo.Kind = "effect";
    WhenShown(MasterFrame, [&] {
      Click(MasterFrame->FView->TileList()->GetThumbnail(c.Tile), 20, 20);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->N22));
    WhenShown(Tools()[size_t(c.Tile)], [&] {
      Key(VK_RETURN);
      return 0;
    });
    Advance(100);
    EXPECT_EQ(F->Undo.Kind, c.Kind);
    // The layer tools' OK laid their frame layer.
    if (c.Tile >= 2 && c.Tile <= 4) {
      EXPECT_EQ(Layers()->Count(), 1);
    }
  }
}

}  // namespace layerframes_browser_test
