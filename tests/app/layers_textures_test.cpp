// Select Texture: the first tile when nothing is chosen, an empty name for
// an empty folder, another folder through "Directory...", and a selection
// that outlives Cancel.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Textures.h"
#include "tests/app/AppTestUtil.h"

namespace layers_textures_test {

using namespace apptest;

// Drives Select Texture through queued answers that run while the form is modal, and reads the
// view's selection once ShowModal has returned. Each test first makes folders of tiny numbered
// tiles under the fixture's Dir. An answer has to be queued before the call or click that opens
// its dialog.
class SelectTexture : public AppTest {
 protected:
  // Count small BMP tiles in Folder (created), named t1.bmp, t2.bmp ...
  std::string MakeFolder(const std::string& Name, int Count) {
    const std::filesystem::path f = Dir / Name;
    std::filesystem::create_directories(f);
    // Names count from 1 while the view's indexes count from 0, so index 2 is t3.bmp. A Count of 0
    // leaves the folder made but empty.
    for (int i = 1; i <= Count; ++i)
      WriteBmp24((f / ("t" + std::to_string(i) + ".bmp")).string(), 4, 3,
                 [i](int x, int y) { return uint32_t(i * 40) << 16 | uint32_t(x * 50) << 8 | uint32_t(y * 70); });
    return f.string();
  }
  void Press(TButton* b) { Click(b, 5, 5); }
};

TEST_F(SelectTexture, OkWithNothingSelectedGivesTheFirstTileAndAnEmptyFolderNothing) {
  const std::string tiles = MakeFolder("Tiles", 3), empty = MakeFolder("Empty", 0);
  struct Case {
    std::string Folder, Want;
  };
  for (const Case& c : {Case{tiles, "t1.bmp"}, Case{empty, ""}}) {
    SCOPED_TRACE(c.Folder);
    Textur->View->SetDirectory(c.Folder);
    // Both passes use the same form, so a selection left from the tile folder must not carry over
    // into the empty one.
    Textur->View->SetSelected(-1);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, Textur);
      Press(Textur->Button1);
      return 0;
    });
    EXPECT_EQ(Textur->ShowModal(), mrOk);
    const std::string got = Textur->View->SelectedFile();
    EXPECT_EQ(got.empty() ? std::string() : std::filesystem::path(got).filename().string(), c.Want);
  }
}

TEST_F(SelectTexture, DirectoryButtonListsTheChosenFolderAndCancelKeepsTheSelection) {
  const std::string other = MakeFolder("Other", 4);
  QueueAnswer([&](TModalRequest&) {
    // Queued from inside the running answer, because the folder dialog opens on the Button3 press
    // while the form is still modal.
    QueueAnswer([&](TModalRequest& r) {
      auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
      EXPECT_NE(d, nullptr);
      if (!d) return 0;
      d->Directory = other;
      return 1;
    });
    Press(Textur->Button3);
    EXPECT_EQ(Textur->View->Count(), 4);
    // Both sides get a trailing delimiter, so a folder matches with or without one.
    EXPECT_EQ(IncludeTrailingPathDelimiter(Textur->Edit1->Text()), IncludeTrailingPathDelimiter(other));
    Textur->View->SetSelected(2);
    Press(Textur->Button2);
    return 0;
  });
  EXPECT_EQ(Textur->ShowModal(), mrCancel);
  EXPECT_EQ(std::filesystem::path(Textur->View->SelectedFile()).filename().string(), "t3.bmp");
}

}  // namespace layers_textures_test
