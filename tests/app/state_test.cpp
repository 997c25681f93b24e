// The state files beside the program: View.atp, CForm.atp, Dirs.lst.
#include "tests/app/AppTestUtil.h"

using namespace apptest;
using namespace vtest;

namespace state_test {

// Checks what the program saves about its window, colour and recent files when it closes, and what
// it makes of those files at the next start. CloseWindow calls the form's close handler, which
// writes the files, and Restart makes the program read them, so a test must put its own files in
// place before Restart. Record builds the expected or damaged window layout byte by byte.
class State : public AppTest {
 protected:
  void CloseWindow() {
    TCloseAction a = caHide;
    F->FormClose(F, a);
  }
  // Builds the 56-byte layout: the state at 0, four little-endian integers at 4, 8, 12 and 16, and
  // length-prefixed texts at 20, 31 and 42. Slots lie 11 bytes apart, so a text may have at most
  // 10 characters. Bytes not set keep Fill, which makes them traceable.
  static std::string Record(uint8_t State, int32_t L, int32_t T, int32_t W, int32_t H, const std::string& Steps,
                            const std::string& Side, const std::string& Style, char Fill) {
    std::string r(56, Fill);
    r[0] = char(State);
    auto put = [&](int at, int32_t v) {
      for (int i = 0; i < 4; ++i) r[size_t(at + i)] = char(uint32_t(v) >> (8 * i));
    };
    put(4, L), put(8, T), put(12, W), put(16, H);
    auto slot = [&](int at, const std::string& s) {
      r[size_t(at)] = char(s.size());
      r.replace(size_t(at + 1), s.size(), s);
    };
    slot(20, Steps), slot(31, Side), slot(42, Style);
    return r;
  }
};

TEST_F(State, ALayoutComesBackAndUnreadBytesKeepTheirValues) {
  const std::string rec = Record(0, 50, 60, 700, 500, "No", "Left", "Modern", '\x5A');
  WriteAll(PathOf("CForm.atp"), rec);
  WriteAll(PathOf("View.atp"), "clRed");
  WriteAll(PathOf("Dirs.lst"), "/a.bmp\r\n/b.bmp\r\n/c.bmp\r\n");
  Restart();
  EXPECT_EQ(F->Left(), 50);
  EXPECT_EQ(F->Width(), 700);
  EXPECT_FALSE(F->SidePanel2->Visible());
  EXPECT_FALSE(F->N1->Checked());
  EXPECT_EQ(F->SidePanel->Align(), alLeft);
  EXPECT_TRUE(F->N10->Checked());
  EXPECT_EQ(F->BufColor->Color, clRed);
  ASSERT_EQ(F->N12->Count(), 3);
  EXPECT_EQ(F->N12->Items(2)->Caption(), "/c.bmp");
  F->N1Click(F);  // show the Steps panel
  CloseWindow();
  const std::string back = ReadAll(PathOf("CForm.atp"));
  ASSERT_EQ(back.size(), 56u);
  // Only the renewed fields differ: state, bounds and the Steps slot.
  EXPECT_EQ(back, Record(0, F->Left(), F->Top(), F->Width(), F->Height(), "Yes", "Left", "Modern", '\x5A'));
  EXPECT_EQ(ReadAll(PathOf("View.atp")), "clRed");
  EXPECT_EQ(ReadAll(PathOf("Dirs.lst")), "/a.bmp\r\n/b.bmp\r\n/c.bmp\r\n");
}

TEST_F(State, ChessIsFiveBytesAndColoursRoundTrip) {
  F->N103Click(F);
  CloseWindow();
  EXPECT_EQ(ReadAll(PathOf("View.atp")), "CHESS");
  Restart();
  EXPECT_TRUE(F->N103->Checked());
  // A second click switches the chess pattern off again, so the closes below store a colour.
  F->N103Click(F);
  for (TColor c : {clGray, TColor(0x123456), clWindow}) {
    F->BufColor->Color = c;
    CloseWindow();
    Restart();
    EXPECT_EQ(F->BufColor->Color, c) << ReadAll(PathOf("View.atp"));
    EXPECT_FALSE(F->N103->Checked());
  }
}

TEST_F(State, MissingShortOrGarbageFilesGiveDefaultsAndTheNextCloseWritesGoodOnes) {
  const std::string cases[][3] = {
      {"", "", ""},
      {std::string(20, '\1'), "no colour at all", "Clear\r\n/x.bmp\r\n"},
      {Record(7, 0, 0, 800, 600, "No", "Left", "Modern", 0), "CHES", "\r\n\r\n"},
      {Record(0, -5000, -5000, 300, 300, "Yes", "Up", "Old", 0), "", ""},
      {Record(0, 10, 10, 20, 20, "Yes", "Right", "Old", 0), "", ""},
  };
  const int32_t left = F->Left(), top = F->Top(), width = F->Width(), height = F->Height();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    // The close at the end of the previous round wrote all three files, so they must go before the
    // next case.
    std::filesystem::remove(PathOf("CForm.atp"));
    std::filesystem::remove(PathOf("View.atp"));
    std::filesystem::remove(PathOf("Dirs.lst"));
    if (!c[0].empty()) WriteAll(PathOf("CForm.atp"), c[0]);
    if (!c[1].empty()) WriteAll(PathOf("View.atp"), c[1]);
    if (!c[2].empty()) WriteAll(PathOf("Dirs.lst"), c[2]);
    Restart();
    EXPECT_EQ(F->WindowState(), wsNormal);
    // TRect only bundles four numbers for one comparison; width and height take the places of
    // right and bottom on both sides.
    EXPECT_EQ(TRect(F->Left(), F->Top(), F->Width(), F->Height()), TRect(left, top, width, height));
    // The record with state 7 says "No" and "Left" beside ordinary bounds, so these defaults show
    // that one bad field discards the whole record.
    EXPECT_TRUE(F->SidePanel2->Visible());
    EXPECT_EQ(F->SidePanel->Align(), alRight);
    EXPECT_EQ(F->BufColor->Color, clGray);
    EXPECT_FALSE(F->N103->Checked());
    EXPECT_EQ(F->N12->Count(), 1);
    EXPECT_EQ(F->N12->Items(0)->Caption(), "Empty");
    EXPECT_EQ(F->Undo.Kind, "none");
    ASSERT_TRUE(F->UnframedPicture);
    CloseWindow();
    EXPECT_EQ(ReadAll(PathOf("CForm.atp")).size(), 56u);
    EXPECT_EQ(ReadAll(PathOf("Dirs.lst")), "Empty\r\n");
  }
}

// The blank line is skipped without using up a place, so the fifth entry is "/5" and not "/4".
TEST_F(State, OnlyTheFirstFiveNonEmptyLinesOfDirsAreRead) {
  WriteAll(PathOf("Dirs.lst"), "/1\r\n\r\n/2\r\n/3\r\n/4\r\n/5\r\n/6\r\n/7\r\n");
  Restart();
  ASSERT_EQ(F->N12->Count(), 5);
  EXPECT_EQ(F->N12->Items(4)->Caption(), "/5");
}

TEST_F(State, AnUnwritableFileIsReportedOnceAndTheCloseGoesOn) {
  // A directory under the file's name makes the write fail.
  std::filesystem::create_directory(PathOf("View.atp"));
  QueueAnswer([](TModalRequest& r) {
    EXPECT_NE(r.Text.find("View.atp"), std::string::npos) << r.Text;
    return IDOK;
  });
  CloseWindow();
  EXPECT_EQ(ReadAll(PathOf("CForm.atp")).size(), 56u);
  EXPECT_TRUE(std::filesystem::exists(PathOf("Dirs.lst")));
  EXPECT_TRUE(F->UnframedPicture->Empty());
}

}  // namespace state_test
