#pragma once
// The fixture of the dialog screenshot tests: the main window with the
// corpus photograph opened through File > Open; the pictures they take go
// into the build folder.
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/vcl/Clipbrd.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/AppTestUtil.h"
#include "tests/support/Corpus.h"

namespace apptest {

class PhotoScreenshots : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Photo = CorporaRoot() + "/jpeg/pillow/flower2.jpg";
    if (!std::filesystem::exists(Photo)) GTEST_SKIP() << "the photograph is missing: " << Photo;
    // Paste As New's button shows whether the clipboard holds a picture: an
    // earlier test's copy must not change the shots.
    Clipboard()->Clear();
    OpenByDialog(Photo);
    Pump();
    ASSERT_GT(F->ImgView->Bitmap()->Width(), 0);
  }
  static std::string Out(const std::string& Name) { return std::string(VELMORA_BUILD_DIR) + "/" + Name; }
  // The form as the screen shows it, written into the build folder as Name
  // without its file names (see PathlessPicture) and judged against its
  // golden.
  void Shot(TCustomForm* Form, const std::string& Name) {
    Pump();
    const vtest::RgbaImage pic = PathlessPicture(Form);
    ASSERT_GT(pic.Width, 0);
    EXPECT_EQ(WriteAndJudge(Name, pic), "");
  }
  std::string Photo;
};

// The framing dialogs' screenshots: the frame material Folders copied from
// beside the built program into the test's program folder (the dialogs list
// it when they open; skipped when Probe is not there), the program started
// again, and the photograph opened.
class MaterialScreenshots : public AppTest {
 protected:
  void OpenWithMaterial(std::initializer_list<const char*> Folders, const std::string& Probe) {
    const std::filesystem::path program = std::filesystem::path(VELMORA_BUILD_DIR) / "app";
    if (!std::filesystem::exists(program / Probe)) GTEST_SKIP() << "no frame material in " << program;
    Photo = CorporaRoot() + "/jpeg/pillow/flower2.jpg";
    if (!std::filesystem::exists(Photo)) GTEST_SKIP() << "the photograph is missing: " << Photo;
    for (const char* m : Folders) {
      std::filesystem::remove_all(Dir / m);
      std::filesystem::copy(program / m, Dir / m, std::filesystem::copy_options::recursive);
    }
    // As in PhotoScreenshots: an earlier test's copy must not light Paste
    // As New's button in the shots.
    Clipboard()->Clear();
    Restart();
    OpenByDialog(Photo);
    Pump();
    ASSERT_GT(F->ImgView->Bitmap()->Width(), 0);
  }
  static std::string Out(const std::string& Name) { return std::string(VELMORA_BUILD_DIR) + "/" + Name; }
  // The dialog beside the main window, written into the build folder as
  // Name and judged against its golden.
  void Shot(TCustomForm* Dialog, const std::string& Name) {
    Pump();
    const vtest::RgbaImage dialog = PathlessPicture(Dialog);
    EXPECT_GT(dialog.Width, 100) << Name;
    EXPECT_EQ(WriteAndJudge(Name, Beside(PathlessPicture(F), dialog)), "");
  }
  std::string Photo;
};

}  // namespace apptest
