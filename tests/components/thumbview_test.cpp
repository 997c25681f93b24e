// The folder thumbnail browser on temporary folders: grid geometry, listing
// at the first paint, name order, stopping and re-listing during a listing,
// the keys, the mouse and SelectedFile.
#include "components/Thumbview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/SysUtils.h"
#include "tests/components/ThumbFiles.h"
#include "tests/support/HeadlessHarness.h"

namespace thumbview_test {

class BrowserTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Form->SetBounds(0, 0, 900, 700);
  }
  // A browser with the framing dialogs' settings, not yet painted.
  TTHumbview* NewView(int width = 600, TScrollMode mode = SMVertical) {
    auto* v = new TTHumbview(Form);
    v->SetParent(Form);
    v->SetBounds(0, 0, width, 480);
    v->SetSize(60);
    v->SetScrollMode(mode);
    v->SetTitlePlacement(T_Down);
    v->SetAsButtons(true);
    return v;
  }
  // A shown browser listing a folder of n small bitmaps named p00.bmp....
  TTHumbview* Listed(int n, int width = 600, TScrollMode mode = SMVertical) {
    for (int i = 0; i < n; ++i) thumb_files::WriteBmp(Dir / (std::string(i < 10 ? "p0" : "p") + std::to_string(i) + ".bmp"), 8, 6);
    TTHumbview* v = NewView(width, mode);
    v->SetDirectory(Dir.Path);
    Pump();
    return v;
  }
  static std::vector<std::string> Titles(TTHumbview* v) {
    std::vector<std::string> t;
    for (int i = 0; i < v->Count(); ++i) t.push_back(v->TileList()->GetThumbnail(i)->Title());
    return t;
  }
  thumb_files::TempFolder Dir;
};

TEST_F(BrowserTest, GridGeometry) {
  TTHumbview* v = Listed(10);
  EXPECT_EQ(v->CellWidth(), 120);
  EXPECT_EQ(v->CellHeight(), 120);
  ASSERT_EQ(v->Count(), 10);
  EXPECT_EQ(v->PerLine(), 4);  // (600 - 20) div 124
  EXPECT_EQ(v->TileList()->GetThumbnail(0)->BoundsRect(), TRect(4, 4, 124, 124));
  EXPECT_EQ(v->TileList()->GetThumbnail(1)->BoundsRect(), TRect(128, 4, 248, 124));
  EXPECT_EQ(v->TileList()->GetThumbnail(4)->BoundsRect(), TRect(4, 128, 124, 248));

  v->SetWidth(401);
  EXPECT_EQ(v->PerLine(), 3);
  EXPECT_EQ(v->TileList()->GetThumbnail(3)->BoundsRect(), TRect(4, 128, 124, 248));

  v->SetScrollMode(SMboth);
  EXPECT_EQ(v->PerLine(), 4);  // a square grid: ceiling of the root of 10

  v->SetScrollMode(SMHorizontal);
  EXPECT_EQ(v->PerLine(), 3);  // (480 - 20) div 124: columns fill top to bottom
  EXPECT_EQ(v->TileList()->GetThumbnail(1)->BoundsRect(), TRect(4, 128, 124, 248));
  EXPECT_EQ(v->TileList()->GetThumbnail(3)->BoundsRect(), TRect(128, 4, 248, 124));

  // A smaller MaxHeight is not taken; a greater one is.
  v->SetMaxHeight(100);
  EXPECT_EQ(v->MaxHeight(), 200);
  v->SetMaxHeight(300);
  EXPECT_EQ(v->MaxHeight(), 300);
  EXPECT_EQ(v->CellHeight(), 180);
}

TEST_F(BrowserTest, ListsAtTheFirstPaintInNameOrder) {
  thumb_files::WriteBmp(Dir / "b.bmp", 4, 4);
  thumb_files::WriteBmp(Dir / "c.JPG", 4, 4);  // not a JPEG: its tile stays empty
  thumb_files::WriteBmp(Dir / "A.png", 4, 4);
  thumb_files::WriteBmp(Dir / "d.txt", 4, 4);
  // Hidden files and folders with a picture's name are no pictures.
  thumb_files::WriteBmp(Dir / ".hidden.bmp", 4, 4);
  std::filesystem::create_directory(Dir / "folder.bmp");
  TTHumbview* v = NewView();
  v->SetDirectory(Dir.Path);
  EXPECT_EQ(v->Count(), 0);
  Pump();
  EXPECT_EQ(Titles(v), (std::vector<std::string>{"A.png", "b.bmp", "c.JPG"}));
  EXPECT_EQ(v->Selected(), 0);
  EXPECT_EQ(v->TileList()->GetThumbnail(1)->Filename(), Dir / "b.bmp");
  EXPECT_EQ(v->TileList()->GetThumbnail(2)->Filename(), "");

  // Unsorted: mask order (BMP, JPG, ..., PNG).
  v->SetSorted(false);
  v->SetDirectory(Dir.Path);
  EXPECT_EQ(Titles(v), (std::vector<std::string>{"b.bmp", "c.JPG", "A.png"}));
}

TEST_F(BrowserTest, NamesDifferingInCaseBothShow) {
  thumb_files::WriteBmp(Dir / "a.bmp", 4, 4);
  thumb_files::WriteBmp(Dir / "A.bmp", 6, 6);
  thumb_files::WriteBmp(Dir / "B.bmp", 6, 6);
  TTHumbview* v = NewView();
  v->SetDirectory(Dir.Path);
  Pump();
  ASSERT_EQ(Titles(v), (std::vector<std::string>{"A.bmp", "a.bmp", "B.bmp"}));
  for (int i = 0; i < v->Count(); ++i)
    EXPECT_EQ(v->TileList()->GetThumbnail(i)->Filename(), Dir / Titles(v)[size_t(i)]);
}

TEST_F(BrowserTest, BreakStopsAfterTheCurrentPicture) {
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) thumb_files::WriteBmp(Dir / n, 4, 4);
  TTHumbview* v = NewView();
  std::vector<std::string> events;
  v->OnStartScanning = [&](TObject*, int32_t max) { events.push_back("start " + std::to_string(max)); };
  v->OnScanProgress = [&](TObject*, int32_t pos, bool& stop) {
    events.push_back("at " + std::to_string(pos));
    stop = true;
  };
  v->OnStopScanning = [&](TObject*) { events.push_back("stop"); };
  v->SetDirectory(Dir.Path);
  Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"start 2", "at 1", "stop"}));
  EXPECT_EQ(v->TileList()->GetThumbnail(0)->Filename(), Dir / "a.bmp");
  EXPECT_EQ(v->TileList()->GetThumbnail(1)->Filename(), "");
  EXPECT_EQ(Titles(v), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(BrowserTest, DirectoryWrittenDuringAListingIsListedNext) {
  thumb_files::TempFolder other;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) thumb_files::WriteBmp(Dir / n, 4, 4);
  thumb_files::WriteBmp(other / "x.bmp", 4, 4);
  TTHumbview* v = NewView();
  std::vector<int> positions;
  int stops = 0;
  v->OnScanProgress = [&](TObject*, int32_t pos, bool&) {
    positions.push_back(pos);
    if (positions.size() == 1) v->SetDirectory(other.Path);
  };
  v->OnStopScanning = [&](TObject*) { ++stops; };
  v->SetDirectory(Dir.Path);
  Pump();
  EXPECT_EQ(positions, (std::vector<int>{1, 1}));  // the first folder stopped after its first picture
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(v->Directory(), other.Path);
  EXPECT_EQ(Titles(v), (std::vector<std::string>{"x.bmp"}));
  EXPECT_EQ(v->SelectedFile(), other / "x.bmp");
}

TEST_F(BrowserTest, AThrowingHandlerLeavesTheViewAbleToList) {
  thumb_files::WriteBmp(Dir / "a.bmp", 4, 4);
  TTHumbview* v = NewView();
  Pump();  // shown, nothing to list yet
  v->OnScanProgress = [](TObject*, int32_t, bool&) { throw Exception("handler failed"); };
  EXPECT_THROW(v->SetDirectory(Dir.Path), Exception);
  v->OnScanProgress = nullptr;
  v->SetDirectory(Dir.Path);
  EXPECT_EQ(v->Count(), 1);
  EXPECT_EQ(v->SelectedFile(), Dir / "a.bmp");
}

TEST_F(BrowserTest, FreedDuringAListingStopsQuietly) {
  for (const char* n : {"a.bmp", "b.bmp"}) thumb_files::WriteBmp(Dir / n, 4, 4);
  TTHumbview* v = NewView();
  int calls = 0;
  v->OnScanProgress = [&](TObject*, int32_t, bool&) {
    ++calls;
    delete v;
  };
  v->SetDirectory(Dir.Path);
  Pump();
  EXPECT_EQ(calls, 1);
}

TEST_F(BrowserTest, EndingTheProgramStopsTheListing) {
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) thumb_files::WriteBmp(Dir / n, 4, 4);
  TTHumbview* v = NewView();
  int calls = 0;
  v->OnScanProgress = [&](TObject*, int32_t, bool&) {
    ++calls;
    Application->Terminate();
  };
  v->SetDirectory(Dir.Path);
  Pump();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v->TileList()->GetThumbnail(0)->Filename(), Dir / "a.bmp");
  EXPECT_EQ(v->TileList()->GetThumbnail(1)->Filename(), "");
}

TEST_F(BrowserTest, KeysMoveTheSelection) {
  struct Case {
    TScrollMode mode;
    int from;
    WORD key;
    int to;
  } cases[] = {
      // 5 tiles, 3 a row (width 401) or 3 a column (height 480).
      {SMVertical, 0, VK_RIGHT, 1},      {SMVertical, 4, VK_RIGHT, 4},  {SMVertical, 1, VK_DOWN, 4},
      {SMVertical, 2, VK_DOWN, 2},       {SMVertical, 4, VK_UP, 1},     {SMVertical, 1, VK_LEFT, 0},
      {SMVertical, -1, VK_RIGHT, 0},     {SMVertical, -1, VK_LEFT, -1}, {SMVertical, 2, VK_HOME, 0},
      {SMVertical, 0, VK_END, 4},        {SMHorizontal, 0, VK_RIGHT, 3}, {SMHorizontal, 3, VK_LEFT, 0},
      {SMHorizontal, 0, VK_DOWN, 1},     {SMHorizontal, 2, VK_RIGHT, 2}, {SMHorizontal, 1, VK_UP, 0},
      {SMVertical, 2, VK_NEXT, 2},
  };
  TTHumbview* v = Listed(5, 401);
  std::vector<WORD> seen;
  v->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { seen.push_back(key); };
  v->SetFocus();
  for (const Case& c : cases) {
    v->SetScrollMode(c.mode);
    v->SetSelected(c.from);
    Key(c.key);
    EXPECT_EQ(v->Selected(), c.to) << "mode " << c.mode << " from " << c.from << " key " << c.key;
  }
  EXPECT_EQ(seen.size(), std::size(cases));
  EXPECT_TRUE(Requests.empty());  // Page Down shows no message
  EXPECT_EQ(v->Perform(WM_GETDLGCODE, 0, 0), 5);
}

TEST_F(BrowserTest, MouseSelectsTheTileUnderIt) {
  TTHumbview* v = Listed(5);
  std::vector<TObject*> clicked;
  Form->SetBounds(0, 0, 900, 700);
  v->OnClick = [&](TObject* s) { clicked.push_back(s); };
  v->SetDirectory(Dir.Path);  // tiles made from now on call the handler
  Tthumbnail* second = v->TileList()->GetThumbnail(1);
  Click(second->Image(), 2, 2);
  EXPECT_EQ(v->Selected(), 1);
  EXPECT_TRUE(v->Focused());
  Click(v->TileList()->GetThumbnail(3)->TitleStrip(), 5, 5);
  EXPECT_EQ(v->Selected(), 3);
  Click(v, 126, 60);  // the gap between tiles 0 and 1
  EXPECT_EQ(v->Selected(), -1);
  EXPECT_EQ(v->SelectedFile(), "");
  EXPECT_EQ(clicked, (std::vector<TObject*>{second, v->TileList()->GetThumbnail(3), v}));
  // Selecting colours the title strip.
  v->SetSelected(2);
  EXPECT_EQ(v->TileList()->GetThumbnail(2)->TitleStrip()->Color(), clHighlight);
  v->SetSelected(0);
  EXPECT_EQ(v->TileList()->GetThumbnail(2)->TitleStrip()->Color(), clBtnFace);
  EXPECT_THROW(v->SetSelected(5), EStringListError);
}

TEST_F(BrowserTest, SelectedFileListsTheFolderAndSelectsTheFile) {
  TTHumbview* v = Listed(20);
  v->SetDirectory("");
  EXPECT_EQ(v->Count(), 0);
  v->SetSelectedFile(Dir / "p18.bmp");
  EXPECT_EQ(v->Count(), 20);
  EXPECT_EQ(v->Selected(), 18);
  EXPECT_EQ(v->SelectedFile(), Dir / "p18.bmp");
  // Scrolled so the tile's row shows: 18 is in row 5 (4 a row), 500..620.
  const Tthumbnail* t = v->TileList()->GetThumbnail(18);
  EXPECT_GT(v->VertScrollBar()->Position(), 0);
  EXPECT_GE(t->Top(), 0);
  EXPECT_LE(t->Top() + t->Height(), v->Height());
  // Another letter case lists the folder and keeps tile 0.
  v->SetSelectedFile(Dir / "P05.BMP");
  EXPECT_EQ(v->Selected(), 0);
  EXPECT_EQ(v->Count(), 20);
}

// A browser whose tile limit stands in for Count's 65535.
class LimitedView : public TTHumbview {
 public:
  LimitedView(TComponent* AOwner, int32_t Limit) : TTHumbview(AOwner) { FTileLimit = Limit; }
};

TEST_F(BrowserTest, MoreTilesThanCountHoldsIsARangeError) {
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) thumb_files::WriteBmp(Dir / n, 4, 4);
  auto* v = new LimitedView(Form, 3);
  v->SetParent(Form);
  v->SetBounds(0, 0, 600, 480);
  int starts = 0;
  v->OnStartScanning = [&](TObject*, int32_t) { ++starts; };
  Pump();  // shown, nothing to list yet
  // As many files as the limit: all listed.
  v->SetDirectory(Dir.Path);
  EXPECT_EQ(v->Count(), 3);
  EXPECT_EQ(v->SelectedFile(), Dir / "a.bmp");
  // One more fails while the tiles are made, before any picture loads.
  thumb_files::WriteBmp(Dir / "d.bmp", 4, 4);
  int progress = 0;
  v->OnScanProgress = [&](TObject*, int32_t, bool&) { ++progress; };
  try {
    v->SetDirectory(Dir.Path);
    ADD_FAILURE() << "a fourth tile was made";
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message, "Range check error");
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(v->Count(), 3);
  // The view is not left busy: the next folder lists.
  std::filesystem::remove(Dir / "d.bmp");
  std::filesystem::remove(Dir / "a.bmp");
  v->SetDirectory(Dir.Path);
  EXPECT_EQ(v->Count(), 2);
  EXPECT_EQ(v->SelectedFile(), Dir / "b.bmp");
  EXPECT_EQ(progress, 2);
}

}  // namespace thumbview_test

namespace thumbview_test {

TEST(ThumbNameOrder, CaseIgnoredThenBytes) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"a.bmp", "B.bmp", -1}, {"A.bmp", "a.bmp", -1}, {"a.bmp", "A.bmp", 1}, {"b.png", "A.png", 1}, {"x", "x", 0}};
  for (const Case& c : cases) {
    const int r = ThumbNameOrder(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
  // A kept-sorted tile list puts each title at its place.
  TThumblist list;
  for (const char* t : {"b", "a", "B", "A"}) list.AddTile(t, nullptr);
  EXPECT_EQ(list.CommaText(), "A,a,B,b");
}

}  // namespace thumbview_test
