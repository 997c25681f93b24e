// The status bar's picture size follows the background through every
// command that changes it: crop, its Undo and Redo, a painted border and
// Undo Framing, Paste As New and New Project.
#include "app/CropL.h"
#include "app/NewImageUnit.h"
#include "app/SimBordr.h"
#include "platform/vcl/Clipbrd.h"
#include "tests/app/AppTestUtil.h"

using namespace apptest;

namespace statusbar_test {

// Runs a chain of menu commands on one picture and compares the second status bar panel with the
// background's real size after each. The steps share the document and its undo history, so their
// order matters: every step starts from the size the previous one left. Answers to modal dialogs
// are queued before the command that opens them.
class StatusBar : public AppTest {
 protected:
  std::string Shown() const { return F->StatusBar1->Panels()->Items(1)->Text(); }
  std::string Size() const {
    return std::to_string(F->ImgView->Bitmap()->Width()) + "x" + std::to_string(F->ImgView->Bitmap()->Height());
  }
};

TEST_F(StatusBar, ShowsThePictureSizeAfterEveryCommandThatChangesIt) {
  const std::string path = PathOf("photo.bmp");
  // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so neither colour channel spills into
  // the next.
  WriteBmp24(path, 40, 30, [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 7u; });
  OpenByDialog(path);
  ASSERT_EQ(Shown(), "40x30");

  struct Step {
    const char* Name;
    std::function<void()> Run;
    std::string Expected;
  };
  const std::vector<Step> steps = {
      {"Crop",
       [&] {
         QueueAnswer([&](TModalRequest&) {
           // The frame measures 25 - 5 = 20 by 14 - 4 = 10. The answer to the message is queued
           // from inside the dialog, just before the click that raises it.
           CropLa->CropLayer()->SetLocation({5, 4, 25, 14});
           QueueAnswer(int32_t(mrOk));  // "Frames may be deleted."
           CropLa->Button2->Click();
           return int32_t(mrOk);
         });
         ASSERT_TRUE(ChooseMenu(F->N114));
       },
       "20x10"},
      {"Undo of the crop", [&] { ASSERT_TRUE(ChooseMenu(F->N17)); }, "40x30"},
      {"Redo of the crop", [&] { ASSERT_TRUE(ChooseMenu(F->N18)); }, "20x10"},
      {"Undo again", [&] { ASSERT_TRUE(ChooseMenu(F->N17)); }, "40x30"},
      {"Simple Borders",
       [&] {
         QueueAnswer([&](TModalRequest&) {
           // A border of 4 on each side turns 40x30 into 48x38.
           Sbor->Wd->SetPosition(4);
           Click(Sbor->Button1, 5, 5);
           return int32_t(Sbor->ModalResult);
         });
         ASSERT_TRUE(ChooseMenu(F->N79));
       },
       "48x38"},
      {"Undo Framing", [&] { ASSERT_TRUE(ChooseMenu(F->N41)); }, "40x30"},
      {"Paste As New",
       [&] {
         TBitmap32 pasted;
         pasted.SetSize(13, 7);
         pasted.ClearWith(0xFF336699);
         Clipboard()->Assign(&pasted);
         QueueAnswer(int32_t(mrNo));  // the save prompt: the picture changed
         ASSERT_TRUE(ChooseMenu(F->N47));
       },
       "13x7"},
      {"New Project",
       [&] {
         QueueAnswer(int32_t(mrNo));  // the save prompt
         QueueAnswer([&](TModalRequest&) {
           NewImageForm->ImageWidth->SetText("64");
           NewImageForm->ImageHeight->SetText("48");
           return int32_t(mrOk);
         });
         ASSERT_TRUE(ChooseMenu(F->mnFileNew));
       },
       "64x48"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Run();
    // Neighbouring steps expect different sizes, so a command that did nothing fails here and ends
    // the test, before the panel's text is judged.
    ASSERT_EQ(Size(), s.Expected);
    EXPECT_EQ(Shown(), s.Expected);
  }
}

}  // namespace statusbar_test
