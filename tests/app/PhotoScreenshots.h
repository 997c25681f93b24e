#pragma once
// The fixture of the dialog screenshot tests: the main window with the
// corpus photograph opened through File > Open; the pictures they take go
// into the build folder.
#include <filesystem>
#include <string>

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
    OpenByDialog(Photo);
    Pump();
    ASSERT_GT(F->ImgView->Bitmap()->Width(), 0);
  }
  static std::string Out(const std::string& Name) { return std::string(VELMORA_BUILD_DIR) + "/" + Name; }
  // The form as the screen shows it, written into the build folder as Name.
  void Shot(TCustomForm* Form, const std::string& Name) {
    Pump();
    const vtest::RgbaImage pic = FormPicture(Form);
    ASSERT_GT(pic.Width, 0);
    WritePng(Out(Name), pic);
  }
  std::string Photo;
};

}  // namespace apptest
