// The program as a new user meets it: the window's size and the scroll bars
// never make a picture count as changed, a picture named on the command line
// opens as File > Open opens it, Save As starts in the picture's folder, the
// toolbar buttons show their hints, and long work shows the hourglass.
#include <cstring>

#include "platform/vcl/BusyCursor.h"
#include "tests/app/AppTestUtil.h"

using namespace apptest;
using namespace vtest;

namespace usage_test {

class Usage : public AppTest {
 protected:
  void TearDown() override {
    SetScreenCursorHook(nullptr);
    SetCommandLine(0, nullptr);
    AppTest::TearDown();
  }
  // A plain picture of W x H pixels made by ImageMagick; empty when it is missing.
  std::string Plain(const std::string& Name, int W, int H) {
    const std::string path = PathOf(Name);
    if (!RunCommand("convert -size " + std::to_string(W) + "x" + std::to_string(H) + " gradient:red-blue " +
                    ShellQuote(path))
             .Ok())
      return std::string();
    return path;
  }
  // Starts the program again with Name on its command line.
  void RestartWith(const std::string& Name) {
    std::string exe = "velmora", arg = Name;
    char* argv[] = {exe.data(), arg.data()};
    SetCommandLine(2, argv);
    Restart();
    SetCommandLine(0, nullptr);
  }
  // Closing asks nothing (an unexpected question fails the test).
  void ExpectCloseAsksNothing() {
    const size_t before = Requests.size();
    bool canClose = false;
    F->FormCloseQuery(F, canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(Requests.size(), before) << "the save question was asked";
  }
  std::string ComboText() const { return F->ScaleCombo->Text(); }
  std::string ShownScale() const { return IntToStr(int32_t(std::lround(double(F->ImgView->Scale()) * 100))) + "%"; }
};

TEST_F(Usage, ResizingMaximisingAndScrollingLeaveAPictureUnchanged) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  OpenByDialog(Plain("r.png", 300, 200));
  ASSERT_EQ(F->ModifiedFlag, 100);
  F->SetBounds(F->Left(), F->Top(), F->Width() + 120, F->Height() + 90);
  Pump();
  EXPECT_EQ(F->ModifiedFlag, 100) << "after a resize";
  F->SetWindowState(wsMaximized);
  Pump();
  ASSERT_EQ(F->WindowState(), wsMaximized);
  EXPECT_EQ(F->ModifiedFlag, 100) << "after maximising";
  F->SetWindowState(wsNormal);
  Pump();
  EXPECT_EQ(F->ModifiedFlag, 100) << "after restoring";
  // Zoomed in, the scroll bars move the picture.
  F->ScaleCombo->SetText("800%");
  F->ScaleComboChange(F->ScaleCombo);
  Pump();
  ASSERT_EQ(F->ImgView->Scale(), 8.0f);
  TCustomRangeBar* bar = F->ImgView->HScroll();
  ASSERT_TRUE(bar->Visible());
  const float before = bar->Position();
  Click(bar, bar->Width() - 40, bar->Height() / 2);
  ASSERT_NE(bar->Position(), before) << "the click did not scroll";
  EXPECT_EQ(F->ModifiedFlag, 100) << "after scrolling";
  ExpectCloseAsksNothing();
  // A change to the picture still counts.
  F->ImgView->Bitmap()->SetPixel(1, 1, 0xFF00FF00);
  F->ImgView->Changed();
  EXPECT_EQ(F->ModifiedFlag, 777);
  QueueAnswer(IDCANCEL);
  bool canClose = true;
  F->FormCloseQuery(F, canClose);
  EXPECT_FALSE(canClose);
}

TEST_F(Usage, AWindowThatReopensMaximisedWithACommandLinePictureAsksNothingAtExit) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string photo = Plain("m.png", 64, 48);
  ASSERT_FALSE(photo.empty());
  std::string rec(56, '\0');
  rec[0] = 2;  // maximised
  for (auto [at, text] : {std::pair{20, "Yes"}, {31, "Right"}, {42, "Old"}}) {
    rec[size_t(at)] = char(std::strlen(text));
    rec.replace(size_t(at + 1), std::strlen(text), text);
  }
  WriteAll(PathOf("CForm.atp"), rec);
  RestartWith(photo);
  ASSERT_EQ(F->WindowState(), wsMaximized);
  ASSERT_EQ(F->ImgView->Bitmap()->Width(), 64);
  EXPECT_EQ(F->ModifiedFlag, 100);
  ExpectCloseAsksNothing();
}

TEST_F(Usage, ACommandLinePictureOpensAsFileOpenOpensIt) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  // Larger than any canvas: fitted, with the image panel, and the Scale
  // combo showing the scale the picture is shown at.
  const std::string large = Plain("large.png", 3000, 2000);
  ASSERT_FALSE(large.empty());
  RestartWith(large);
  ASSERT_EQ(F->ImgView->Bitmap()->Width(), 3000);
  EXPECT_TRUE(F->SidePanel->Visible());
  EXPECT_TRUE(F->ShowPa->Checked());
  EXPECT_TRUE(F->pnlImage->Visible());
  EXPECT_LT(F->ImgView->Scale(), 0.5f);
  EXPECT_EQ(ComboText(), ShownScale());
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_TRUE(F->Save1->Enabled()) << "Save writes PNG files, whichever way they were opened";
  // The next picture, opened at 100 %, does not keep the fitted percentage.
  OpenByDialog(Plain("small.png", 40, 30));
  EXPECT_EQ(F->ImgView->Scale(), 1.0f);
  EXPECT_EQ(ComboText(), "100%");
  F->ImgView->Bitmap()->Delete();
  F->OpenRecentFile(F->N12->Items(1));
  ASSERT_EQ(F->ImgView->Bitmap()->Width(), 3000);
  EXPECT_EQ(ComboText(), ShownScale());
  F->ImgView->Bitmap()->Delete();
  F->OpenCommandLine(PathOf("small.png"));
  EXPECT_EQ(ComboText(), "100%");
}

TEST_F(Usage, SaveAsStartsInThePicturesFolder) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  std::filesystem::create_directories(Dir / "photos");
  const std::string photo = Plain("photos/p.png", 40, 30);
  ASSERT_FALSE(photo.empty());
  RestartWith(photo);
  std::string startDir;
  QueueAnswer([&](TModalRequest& r) {
    if (auto* d = dynamic_cast<TSaveDialog*>(r.Dialog)) startDir = d->InitialDir;
    return 0;
  });
  F->N3Click(F);
  EXPECT_EQ(startDir, PathOf("photos"));
  // After a Save As into another folder the next one starts there.
  std::filesystem::create_directories(Dir / "out");
  AnswerFile(PathOf("out/copy"), 1);
  F->N3Click(F);
  ASSERT_TRUE(std::filesystem::exists(PathOf("out/copy.bmp")));
  QueueAnswer([&](TModalRequest& r) {
    if (auto* d = dynamic_cast<TSaveDialog*>(r.Dialog)) startDir = d->InitialDir;
    return 0;
  });
  F->N3Click(F);
  EXPECT_EQ(startDir, PathOf("out"));
}

TEST_F(Usage, ToolbarButtonsShowTheirHintsAfterTheMenusChange) {
  std::vector<std::string> shown;
  Application->HintWindowHook = [&](bool show, const std::string& text, TPoint) {
    if (show) shown.push_back(text);
  };
  // The menu items change state (as every command does) before the mouse comes.
  F->N17->SetEnabled(true);
  F->N17->SetEnabled(false);
  Pump();
  for (bool modern : {false, true}) {
    SCOPED_TRACE(modern ? "Modern" : "Classic");
    ASSERT_TRUE(ChooseMenu(modern ? F->N10 : F->N7));
    Pump();
    TToolBar* bar = modern ? F->ToolBar3 : F->ToolBar1;
    std::vector<std::string> hints;
    for (int32_t i = 0; i < bar->ButtonCount(); ++i)
      if (bar->Buttons(i)->Style() != tbsSeparator) hints.push_back(bar->Buttons(i)->Hint());
    EXPECT_EQ(hints, (std::vector<std::string>{"Open", "Save", "Print", "Undo", "Redo", "Copy", "Paste As New",
                                               "Color Balance", "Relief Borders", "Masks", "Artistic Frames", "Crop",
                                               "Full Screen Preview", "Actual Size", "Fit To Window"}));
    shown.clear();
    TToolButton* open = bar->Buttons(0);
    MoveTo(open, 5, 5);
    MoveTo(open, 6, 6);
    Advance(Application->HintPause + 50);
    EXPECT_EQ(shown, (std::vector<std::string>{"Open"}));
    MoveTo(F->ImgView, 20, 20);
    Advance(Application->HintHidePause + 50);
  }
  Application->HintWindowHook = nullptr;
}

TEST_F(Usage, LongWorkShowsTheHourglassAndGivesTheCursorBack) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  std::vector<TCursor> cursors;
  SetScreenCursorHook([&](TCursor c) { cursors.push_back(c); });
  OpenByDialog(Plain("w.png", 120, 80));
  EXPECT_EQ(cursors, (std::vector<TCursor>{crHourGlass, crDefault})) << "opening";
  const std::string before = F->StatusBar1->Panels()->Items(0)->Text();
  // What the status bar says while the image library reports progress.
  std::vector<std::string> progress;
  bool busyMeanwhile = true;
  F->PARY->OnProgress = [&](TObject*, int32_t) {
    progress.push_back(F->StatusBar1->Panels()->Items(0)->Text());
    busyMeanwhile = busyMeanwhile && Screen->Cursor() == crHourGlass;
  };
  for (const char* name : {"w.jpg", "w2.png", "w.bmp"}) {
    SCOPED_TRACE(name);
    cursors.clear();
    progress.clear();
    ASSERT_TRUE(F->SaveFlattened(PathOf(name)));
    EXPECT_EQ(cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
    EXPECT_EQ(F->StatusBar1->Panels()->Items(0)->Text(), before) << "the progress text goes again";
    if (std::string(name) == "w.bmp") continue;  // written without the image library
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Saving " + std::string(name) + " 100%");
    for (const std::string& p : progress) EXPECT_EQ(p.rfind("Saving " + std::string(name) + " ", 0), 0u) << p;
  }
  EXPECT_TRUE(busyMeanwhile);
  ASSERT_TRUE(F->PARY->OnProgress) << "the handler PARY had is kept";
  F->PARY->OnProgress = nullptr;
  // A write that fails gives the cursor back as well.
  cursors.clear();
  EXPECT_THROW(F->SaveFlattened(PathOf("missing/w.png")), Exception);
  EXPECT_EQ(cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // The full-screen preview is prepared under the hourglass and shown with
  // the normal cursor.
  cursors.clear();
  TCursor during = crHourGlass;
  QueueAnswer([&](TModalRequest&) {
    during = Screen->Cursor();
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N13));
  ASSERT_FALSE(cursors.empty());
  EXPECT_EQ(cursors.front(), crHourGlass);
  EXPECT_EQ(during, crDefault);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(Usage, TheFullScreenPreviewOfALargePictureIsReducedToTheScreenOnce) {
  // A picture twice the screen's size in each direction, in two halves:
  // the preview's picture is the screen's size and keeps both halves.
  const int32_t w = Screen->Width() * 2, h = Screen->Height() * 2;
  F->ImgView->Bitmap()->SetSize(w, h);
  F->ImgView->Bitmap()->FillRect(0, 0, w / 2, h, 0xFFFF0000);
  F->ImgView->Bitmap()->FillRect(w / 2, 0, w, h, 0xFF0000FF);
  F->ImgView->Changed();
  int32_t shownW = 0, shownH = 0;
  TColor32 left = 0, right = 0;
  QueueAnswer([&](TModalRequest&) {
    TBitmap32* b = Full->Image321->Bitmap();
    shownW = b->Width();
    shownH = b->Height();
    left = *b->PixelPtr(shownW / 4, shownH / 2);
    right = *b->PixelPtr(shownW * 3 / 4, shownH / 2);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N13));
  EXPECT_EQ(shownW, Screen->Width());
  EXPECT_EQ(shownH, Screen->Height());
  EXPECT_EQ(left & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(right & 0xFFFFFF, 0x0000FFu);
}

}  // namespace usage_test
