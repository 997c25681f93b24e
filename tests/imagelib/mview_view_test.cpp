// The thumbnail view: entries and their stores, the selection, the grid
// layout, mouse, keys and wheel, the slide show, and its parameters list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/imagelib/mview_fixture.h"

namespace mview_view_test_cpp {

using mview_test::MViewTest;
using mview_test::Solid;

// Takes its vector by value, so the caller's list keeps its order. The multi-selection comes back
// in an order that may depend on the clicks, and the checks care only about which images are in
// it.
std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(MViewTest, MViewInsertBeyondTheCountAppendsAndTheParametersFollow) {
  TPictorMView* v = MakeView(400, 300);
  Fill(v, 3);
  TPictorMIO* mio = v->GetMIO();
  ASSERT_EQ(mio->GetParamsCount(), 3);
  // Only the last entry gets 33, so finding 33 on entry 3 after the insertion proves that its
  // settings came from entry 2.
  mio->GetParams(2)->JPEGQuality = 33;
  // 99 lies far past the three entries, so the image lands at index 3, the count before the call.
  // The marks of the others stay as they were, and the new entry has no picture yet.
  v->InsertImage(99);
  EXPECT_EQ(v->GetImageCount(), 4);
  EXPECT_EQ(Mark(v, 2), 2);
  EXPECT_FALSE(v->HasStoredImage(3));
  ASSERT_EQ(mio->GetParamsCount(), 4);
  EXPECT_EQ(mio->GetParams(3)->JPEGQuality, 33);  // the neighbour's saving settings
  // An insertion inside the list moves the later entries up by one: the picture that was at 1 is
  // now at 2 and still carries mark 1.
  v->InsertImage(1);
  EXPECT_EQ(Mark(v, 2), 1);
  EXPECT_EQ(mio->GetParamsCount(), 5);
  EXPECT_TRUE(v->DeleteImage(0));
  EXPECT_EQ(mio->GetParamsCount(), 4);
  // After the deletion four entries are left, 0 to 3, so 4 is the first index past the end.
  EXPECT_FALSE(v->DeleteImage(4));
  EXPECT_FALSE(v->DeleteImage(-1));  // not an index: nothing goes
  EXPECT_EQ(v->GetImageCount(), 4);
  EXPECT_EQ(mio->GetParamsCount(), 4);
  EXPECT_EQ(v->PictorVersion(), "2.2.8");
  // The version text can be set without an error, but it reads the same afterwards.
  v->SetPictorVersion("9");
  EXPECT_EQ(v->PictorVersion(), "2.2.8");
}

// Fill marks each picture with its first index, so wantMark tells which picture is selected and
// wantIndex where it now stands. With 3 selected and 1 deleted, picture 3 slides down to index 2
// but keeps mark 3.
TEST_F(MViewTest, MViewDeletingKeepsTheSelectionOnItsImage) {
  struct Case {
    int32_t selected, deleted, wantIndex, wantMark;
  } cases[] = {
      {4, 4, 3, 3},    // the selected last image: the new last one
      {2, 2, 2, 3},    // the selected middle image: the one that moved in
      {3, 1, 2, 3},    // an image before the selected one
      {1, 3, 1, 1},    // an image after it
      {-1, 0, -1, -1}, // no selection stays none
  };
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(400, 300);
    Fill(v, 5);
    v->SetSelectedImage(c.selected);
    ASSERT_TRUE(v->DeleteImage(c.deleted));
    EXPECT_EQ(v->SelectedImage(), c.wantIndex) << c.selected << "/" << c.deleted;
    if (c.wantIndex >= 0) {
      EXPECT_EQ(Mark(v, v->SelectedImage()), c.wantMark);
    }
    delete v;
  }
}

TEST_F(MViewTest, MViewThumbnailStoreSizes) {
  // The source is w x h in format f; sw, sh and sf are what the store must hold. A thumbnail is
  // scaled by the smaller of the two ratios to the 100 x 100 cell: 40 x 30 gives 2.5 and 3.33, so
  // it becomes 100 x 75. Without stretching, a picture smaller than the cell keeps its size. A
  // reduced black and white picture turns into 24-bit, while an 8-bit grey one stays 8-bit.
  struct Case {
    TIEStoreType store;
    bool stretch;
    int32_t w, h;
    TIEPixelFormat f;
    int32_t sw, sh;
    TIEPixelFormat sf;
  } cases[] = {
      {ietThumb, true, 1000, 500, ie24RGB, 100, 50, ie24RGB},
      {ietThumb, true, 40, 30, ie24RGB, 100, 75, ie24RGB},
      {ietThumb, false, 40, 30, ie24RGB, 40, 30, ie24RGB},
      {ietThumb, true, 100, 100, ie24RGB, 100, 100, ie24RGB},
      {ietNormal, true, 1000, 500, ie24RGB, 1000, 500, ie24RGB},
      {ietThumb, true, 200, 100, ie1g, 100, 50, ie24RGB},
      {ietThumb, true, 300, 150, ie8g, 100, 50, ie8g},
  };
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(400, 300);
    v->StoreType = c.store;
    v->StretchSmallImages = c.stretch;
    v->InsertImage(0);
    auto b = Solid(c.w, c.h, 255, 255, 255, c.f);
    v->SetImageFromBitmap(0, b.get());
    TIEBitmap* s = v->GetImageBitmap(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), c.sw) << c.w << "x" << c.h;
    EXPECT_EQ(s->Height(), c.sh) << c.w << "x" << c.h;
    EXPECT_EQ(s->PixelFormat(), c.sf) << c.w << "x" << c.h;
    // The source is all white, so the reduced picture must be grey and bright in the middle;
    // inverted or tinted pixels would fail here.
    if (c.f == ie1g) {
      const TIEColorTripleRec p = s->GetPixel24(c.sw / 2, c.sh / 2);
      EXPECT_EQ(p.rgbtRed, p.rgbtGreen);  // grey
      EXPECT_GT(p.rgbtRed, 200);
    }
    v->ReleaseImageBitmap(0, s, false);
    // The original size is that of the picture handed in, even where the store holds a smaller or
    // larger one.
    EXPECT_EQ(v->GetImageOriginalWidth(0), c.w);
    EXPECT_EQ(v->GetImageOriginalHeight(0), c.h);
    delete v;
  }
}

// Reducing a picture with transparent pixels greys them in a copy: the
// caller's picture is not changed.
TEST_F(MViewTest, MViewReducingLeavesTheCallersPictureAlone) {
  TPictorMView* v = MakeView(400, 300);
  v->StoreType = ietThumb;
  v->InsertImage(0);
  auto b = Solid(300, 200, 0, 0, 255);
  TIEBitmap* a = b->AlphaChannel();
  a->Fill(255);
  // This is the one transparent pixel. Its colour is read back from the caller's bitmap after the
  // reduction, so greying it in place would show.
  a->SetPixel8(10, 10, 0);
  a->Full = false;
  v->SetImageFromBitmap(0, b.get());
  EXPECT_EQ(b->GetPixel24(10, 10), (TIEColorTripleRec{0, 0, 255}));
  TIEBitmap* s = v->GetImageBitmap(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Width(), 100);
  EXPECT_TRUE(s->HasAlphaChannel());
  v->ReleaseImageBitmap(0, s, false);
}

TEST_F(MViewTest, MViewReplacingTheCurrentImageDropsItsBitmap) {
  TPictorMView* v = MakeView(400, 300);
  Fill(v, 3);
  v->SetSelectedImage(1);
  TIEBitmap* before = v->GetIEBitmap();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetPixel24(0, 0).rgbtBlue, 1);
  // Solid takes blue first, so 77 lands in rgbtBlue, the channel in which Fill's pictures carry
  // their index.
  auto b = Solid(20, 10, 77, 0, 0);
  v->SetImageFromBitmap(1, b.get());
  // The current bitmap is asked for again after the replacement and must show 77, not the 1 that
  // was read through the earlier pointer.
  TIEBitmap* after = v->GetIEBitmap();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetPixel24(0, 0).rgbtBlue, 77);
  // Edits of the current bitmap reach the store when the selection moves.
  after->SetPixel24(0, 0, TIEColorTripleRec{55, 0, 0});
  v->SetSelectedImage(2);
  EXPECT_EQ(Mark(v, 1), 55);
  EXPECT_EQ(v->GetIEBitmap()->GetPixel24(0, 0).rgbtBlue, 2);
}

TEST_F(MViewTest, MViewSourcesOfEntries) {
  TPictorMView* v = MakeView(400, 300);
  Fill(v, 2);
  v->SetImageFileName(0, "a.png");
  EXPECT_EQ(v->GetImageFileName(0), "a.png");
  EXPECT_FALSE(v->HasStoredImage(0));  // a new source drops the stored image
  EXPECT_TRUE(v->HasStoredImage(1));
  v->SetImageID(1, 5);
  EXPECT_EQ(v->GetImageID(1), 5);
  EXPECT_FALSE(v->HasStoredImage(1));
  // Neither 7 nor -1 is an entry here. Both calls are ignored, and the getters answer such indexes
  // with an empty name and -1.
  v->SetImageFileName(7, "x");
  v->SetImageID(-1, 3);
  EXPECT_EQ(v->GetImageFileName(7), "");
  EXPECT_EQ(v->GetImageID(-1), -1);
  // An identifier load asks the application.
  int32_t asked = -1;
  v->OnImageIDRequestEx = [&](TObject*, int32_t ID, TIEBitmap*& B) {
    asked = ID;
    // The handler only lends its bitmap through B. The static pointer keeps it alive after the
    // handler returns; a local one would free it before the view could read it.
    static std::unique_ptr<TIEBitmap> keep;
    keep = Solid(8, 8, 9, 9, 9);
    B = keep.get();
  };
  EXPECT_TRUE(v->LoadImage(1));
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(Mark(v, 1), 9);
  // This fails only when a load is queued and the entry then has no stored image. The store is
  // looked at after the queueing, so a request that dropped the picture just loaded would show.
  EXPECT_FALSE(v->QueueImageLoad(1) && !v->HasStoredImage(1));
}

TEST_F(MViewTest, MViewSelectionByCodeFiresNoEvents) {
  TPictorMView* v = MakeView(400, 300);
  Fill(v, 4);
  std::vector<int32_t> selected, deselected;
  v->OnImageSelect = [&](TObject*, int32_t i) { selected.push_back(i); };
  v->OnImageDeselect = [&](TObject*, int32_t i) { deselected.push_back(i); };
  v->SetSelectedImage(2);
  v->SetSelectedImage(3);
  v->Deselect();
  EXPECT_TRUE(selected.empty());
  EXPECT_TRUE(deselected.empty());
  // An index past the last entry clears the selection instead of keeping the old one.
  v->SetSelectedImage(9);
  EXPECT_EQ(v->SelectedImage(), -1);
  Click(v, 4 + 104 + 50, 54);  // image 1, by the user
  EXPECT_EQ(v->SelectedImage(), 1);
  EXPECT_EQ(selected, std::vector<int32_t>{1});
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(MViewTest, MViewGridLayout) {
  // Cells are 100 pixels wide with 4 between them, so column c starts at 4 + c * 104, and rows
  // follow the same rule. With three columns entry 4 is in row 1, column 1, at (108, 108), and the
  // extent is 4 + 3 * 104 = 316. A grid width of -1 takes the columns from the window's width, and
  // 0 puts all entries in one row.
  struct Case {
    int32_t gridWidth;
    TIEMDisplayMode mode;
    int32_t index, x, y, row, col, extentWidth;
  } cases[] = {
      {-1, mdGrid, 4, 108, 108, 1, 1, 316},  // (400 - 4) div 104 = 3 columns
      {-1, mdGrid, 2, 212, 4, 0, 2, 316},
      {0, mdGrid, 4, 420, 4, 0, 4, 4 + 5 * 104},  // one row
      {2, mdGrid, 4, 4, 212, 2, 0, 212},
      {-1, mdSingle, 4, 0, 0, 0, 0, 104},  // every cell at (0, 0)
  };
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(400, 300);
    Fill(v, 5);
    v->SetGridWidth(c.gridWidth);
    v->SetDisplayMode(c.mode);
    EXPECT_EQ(v->GetImageX(c.index), c.x) << c.gridWidth << " " << int(c.mode);
    EXPECT_EQ(v->GetImageY(c.index), c.y) << c.gridWidth;
    EXPECT_EQ(v->GetImageRow(c.index), c.row) << c.gridWidth;
    EXPECT_EQ(v->GetImageCol(c.index), c.col) << c.gridWidth;
    EXPECT_EQ(v->ExtentWidth(), c.extentWidth) << c.gridWidth;
    // Five entries end at index 4. An index past the end gives row 0, not the row it would have
    // had.
    EXPECT_EQ(v->GetImageRow(5), 0);
    delete v;
  }
}

TEST_F(MViewTest, MViewImageAtPos) {
  struct Case {
    int32_t gridWidth, x, y, want;
  } cases[] = {
      {0, 3, 50, -1},     // spacing before the first cell
      {0, 4, 4, 0},
      {0, 103, 103, 0},
      {0, 103, 104, 0},   // one row more counts
      {0, 104, 50, -1},   // spacing before entry 1 (its cell starts at 108)
      {0, 108, 50, 1},
      {0, 620, 50, -1},   // past the last entry
      {3, 250, -150, -1}, // above the grid: a negative grid index
      {3, -300, 250, -1}, // left of the grid: a wrapped grid index
      {3, 150, -150, -1}, // above the grid: a grid index below -1
      {3, 60, 160, 3},
  };
  // Positions outside the grid must not be turned into an entry by arithmetic alone. With three
  // columns, (-300, 250) falls in row 2 and column -2, and 2 * 3 - 2 = 4 would be a real entry
  // although nothing is drawn there. Likewise x = 620 in the single row falls in the place of
  // entry 5, one past the last.
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(400, 300);
    Fill(v, 5);
    v->SetGridWidth(c.gridWidth);
    EXPECT_EQ(v->ImageAtPos(c.x, c.y), c.want) << c.x << "," << c.y;
    delete v;
  }
}

TEST_F(MViewTest, MViewScrollBarsAndSteps) {
  TPictorMView* v = MakeView(300, 250, ssBoth);
  Fill(v, 40);
  v->SetGridWidth(-1);
  // The height is read from the view because a horizontal scroll bar can take part of the 250
  // pixels.
  const int32_t ch = v->ClientHeight();
  ASSERT_GT(v->ExtentHeight(), ch);
  // The bar runs over 0..65535 whatever the content's size.
  EXPECT_NEAR(v->VerticalScrollFactor(), (ch + v->ExtentHeight() - ch - 1) / 65536.0, 1e-9);
  // A line is one row of 104 pixels, a page is the client height, and the bottom is the extent
  // less the client height. Each step sets its own start, so none depends on the one before.
  struct Step {
    WPARAM code;
    int32_t from, want;
  } steps[] = {
      {SB_LINEDOWN, 0, 104}, {SB_LINEUP, 300, 196}, {SB_PAGEDOWN, 0, ch}, {SB_PAGEUP, 400, 400 - ch},
      {SB_TOP, 300, 0},      {SB_BOTTOM, 0, v->ExtentHeight() - ch},
  };
  for (const Step& s : steps) {
    v->SetViewY(s.from);
    SendMessage(v->Handle(), WM_VSCROLL, s.code, 0);
    EXPECT_EQ(v->ViewY(), s.want) << s.code;
  }
  v->SetViewY(1000000);
  EXPECT_EQ(v->ViewY(), v->ExtentHeight() - ch);  // clamped
  v->SetViewY(0);
  v->SetFocus();
  Pump();
  Wheel(v, -120, 50, 50);
  EXPECT_EQ(v->ViewY(), 104);
  Wheel(v, 120, 50, 50);
  EXPECT_EQ(v->ViewY(), 0);
}

// ---------------------------------------------------------------------------
// Mouse and keys, as a user gives them

struct ClickStep {
  int32_t image;
  std::vector<WORD> keys;  // modifiers held
};

TEST_F(MViewTest, MViewClickSelection) {
  struct Case {
    const char* name;
    TIEMultiSelectionOptions options;
    std::vector<ClickStep> clicks;
    std::vector<int32_t> want;
  } cases[] = {
      {"ctrl toggles", {}, {{1, {}}, {4, {VK_CONTROL}}}, {1, 4}},
      {"ctrl twice", {}, {{1, {}}, {4, {VK_CONTROL}}, {4, {VK_CONTROL}}}, {1}},
      {"shift run", {}, {{1, {}}, {5, {VK_SHIFT}}}, {1, 2, 3, 4, 5}},
      {"shift replaces", {}, {{7, {}}, {8, {VK_CONTROL}}, {1, {}}, {3, {VK_SHIFT}}}, {1, 2, 3}},
      {"region", {iemoRegion}, {{1, {}}, {5, {VK_SHIFT}}}, {1, 2, 4, 5}},
      {"plain click", {}, {{1, {}}, {4, {VK_CONTROL}}, {2, {}}}, {2}},
  };
  // The grid has three columns, which is what sets a region apart from a run. From 1 to 5 a run
  // takes each index in between, while a region takes the rectangle of columns 1 to 2 and rows 0
  // to 1, and so leaves out image 3.
  for (const auto& c : cases) {
    TPictorMView* v = MakeView(400, 400);
    Fill(v, 12);
    v->SetGridWidth(-1);
    v->SetEnableMultiSelect(true);
    v->MultiSelectionOptions = c.options;
    for (const ClickStep& s : c.clicks) {
      for (WORD m : s.keys) InputKey(m, true);
      // The middle of the image's cell: image 5 is in column 2, row 1, so the click goes to (262,
      // 158).
      Click(v, 4 + (s.image % 3) * 104 + 50, 4 + (s.image / 3) * 104 + 50);
      for (WORD m : s.keys) InputKey(m, false);
      // Without this wait, the second click on image 4 in "ctrl twice" could count as a double
      // click.
      Advance(1000);  // no double click
    }
    EXPECT_EQ(Sorted(v->MultiSelectedImages()), c.want) << c.name;
    delete v;
  }
}

TEST_F(MViewTest, MViewPressAndReleaseSelection) {
  auto centre = [](int32_t i) { return TPoint(4 + (i % 3) * 104 + 50, 4 + (i / 3) * 104 + 50); };
  {
    // A press on an image of the multi-selection keeps it until the release.
    TPictorMView* v = MakeView(400, 400);
    Fill(v, 9);
    v->SetGridWidth(-1);
    v->SetEnableMultiSelect(true);
    Click(v, centre(1).X, centre(1).Y);
    Advance(1000);
    InputKey(VK_CONTROL, true);
    Click(v, centre(4).X, centre(4).Y);
    InputKey(VK_CONTROL, false);
    Advance(1000);
    // Images 1 and 4 are selected at this point. The press has to leave both, since it may be the
    // start of a drag; only the release narrows the selection to image 4.
    Press(v, centre(4).X, centre(4).Y);
    EXPECT_EQ(Sorted(v->MultiSelectedImages()), (std::vector<int32_t>{1, 4}));
    Release(v, centre(4).X, centre(4).Y);
    EXPECT_EQ(v->MultiSelectedImages(), std::vector<int32_t>{4});
    Advance(1000);
    // Dragging from a cell selects the run to the cell under the mouse.
    Press(v, centre(0).X, centre(0).Y);
    MoveTo(v, centre(2).X, centre(2).Y);
    // The mouse goes from image 2 straight to image 4 and never stops on image 3, yet 3 is
    // selected: the run is made from the indexes of its two ends.
    MoveTo(v, centre(4).X, centre(4).Y);
    Release(v, centre(4).X, centre(4).Y);
    EXPECT_EQ(Sorted(v->MultiSelectedImages()), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    delete v;
  }
  {
    TPictorMView* v = MakeView(400, 400);
    Fill(v, 9);
    v->SetGridWidth(-1);
    v->MultiSelectionOptions = TIEMultiSelectionOptions{iemoSelectOnMouseUp};
    Press(v, centre(5).X, centre(5).Y);
    EXPECT_EQ(v->SelectedImage(), -1);
    Release(v, centre(5).X, centre(5).Y);
    EXPECT_EQ(v->SelectedImage(), 5);
    delete v;
  }
  {
    // Dragging with mmiScroll moves the content with the mouse.
    TPictorMView* v = MakeView(400, 300);
    Fill(v, 30);
    v->SetGridWidth(-1);
    v->SetMouseInteract(TIEMMouseInteract{mmiScroll});
    Press(v, 200, 200);
    // The mouse goes up by 50, so the view moves down by 50. Ten rows are much taller than the
    // window, so no clamping hides the distance.
    MoveTo(v, 200, 150);
    Release(v, 200, 150);
    EXPECT_EQ(v->ViewY(), 50);
    delete v;
  }
}

// Twelve images in three columns make four rows. Up and Down move by 3 and a page by 9, so Next
// goes from 1 to 10. In a single row Up and Down move by one image, and at either end Left and
// Right stay where they are.
TEST_F(MViewTest, MViewKeysMoveTheCurrentImage) {
  struct Case {
    int32_t gridWidth, from;
    WORD key;
    int32_t want;
  } cases[] = {
      {-1, 1, VK_DOWN, 4},   {-1, 4, VK_UP, 1},      {-1, 11, VK_RIGHT, 11}, {-1, 3, VK_LEFT, 2},
      {-1, 0, VK_LEFT, 0},   {-1, 5, VK_HOME, 0},    {-1, 2, VK_END, 11},    {-1, 1, VK_NEXT, 10},
      {-1, 10, VK_PRIOR, 1}, {0, 3, VK_DOWN, 4},     {0, 3, VK_UP, 2},
  };
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(400, 400);  // 3 columns, 3 whole rows: a page is 9
    Fill(v, 12);
    v->SetGridWidth(c.gridWidth);
    // Key is given no view, so this one needs the focus before the key is sent.
    v->SetFocus();
    v->SetSelectedImage(c.from);
    Key(c.key);
    EXPECT_EQ(v->SelectedImage(), c.want) << c.from << " key " << c.key;
    // The same kind is wanted for images 10 and 11, whose row covers 316 to 415 and does not fit
    // whole into a 400 pixel window scrolled to the top. The key must therefore scroll as well as
    // select.
    EXPECT_EQ(v->ImageVisibleKind(v->SelectedImage()), 2) << c.from << " key " << c.key;
    delete v;
  }
}

// ---------------------------------------------------------------------------
// Slide show, on the application clock

TEST_F(MViewTest, MViewPlayArmsEachImagesTime) {
  TPictorMView* v = MakeView(400, 300);
  const int32_t delays[] = {100, 0, 250, 5, 40};
  Fill(v, 5);
  for (int32_t i = 0; i < 5; ++i) v->SetImageDelayTime(i, delays[i]);
  // Image 3 is selected before the show. Playing still starts at image 0, and stopping must bring
  // the selection back to 3.
  v->SetSelectedImage(3);
  // The view owns its transition object, but a slide show plays none,
  // whatever effect is stored.
  ASSERT_NE(v->Transition(), nullptr);
  EXPECT_EQ(v->Transition()->Owner(), v);
  v->TransitionEffect = iettCrossDissolve;
  v->SetPlaying(true);
  EXPECT_EQ(v->DisplayMode(), mdSingle);
  // A delay below 10 is raised to 10, as for the 0 and the 5; the others are armed as they were
  // set.
  const int32_t armed[] = {100, 10, 250, 10, 40};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(v->Transition()->Running()) << i;
    EXPECT_EQ(v->LastPlayedImage(), i);
    EXPECT_EQ(v->LastTimerDelay(), armed[i]) << i;
    // The clock stops one tick short of the armed time and then takes the last tick, so a change
    // that comes early or late fails on its own image.
    Advance(uint64_t(armed[i] - 1));
    EXPECT_EQ(v->LastPlayedImage(), i) << "too early at " << i;
    Advance(1);
  }
  EXPECT_EQ(v->LastPlayedImage(), 0);  // looped
  v->SetPlaying(false);
  EXPECT_EQ(v->DisplayMode(), mdGrid);
  EXPECT_EQ(v->SelectedImage(), 3);
  // The count is kept before the clock runs on: a timer still armed after the stop would raise it.
  const int32_t frames = v->FramesPlayed();
  Advance(1000);
  EXPECT_EQ(v->FramesPlayed(), frames);
}

TEST_F(MViewTest, MViewPlayWithoutImagesArmsNothing) {
  TPictorMView* v = MakeView(400, 300);
  v->SetPlaying(true);
  EXPECT_EQ(v->FramesPlayed(), 0);
  Advance(500);
  EXPECT_EQ(v->FramesPlayed(), 0);
  // The show is stopped before the images arrive, so the next start is a fresh one that begins at
  // image 0.
  v->SetPlaying(false);
  Fill(v, 2);
  v->PlayLoop = false;
  v->SetPlaying(true);
  EXPECT_EQ(v->LastPlayedImage(), 0);
  Advance(10);
  EXPECT_EQ(v->LastPlayedImage(), 1);
  EXPECT_FALSE(v->Playing());  // without PlayLoop the show ends on the last image
  Advance(100);
  // Images 0 and 1 make two frames. The extra 100 on the clock shows that no timer is left once
  // the show has ended by itself.
  EXPECT_EQ(v->FramesPlayed(), 2);
}

// ---------------------------------------------------------------------------
// The parameters list

TEST_F(MViewTest, MultiImageIOListFollowsTheView) {
  TPictorMView* v = MakeView(400, 300);
  Fill(v, 3);
  TPictorMIO mio(nullptr);
  mio.SetAttachedMView(v);
  ASSERT_EQ(mio.GetParamsCount(), 3);
  EXPECT_EQ(mio.GetParams(-1), nullptr);
  EXPECT_EQ(mio.GetParams(3), nullptr);
  // Attached entries copy the saving settings of the first one.
  struct Move {
    int32_t from, to;
    std::vector<int32_t> want;  // JPEG qualities 1, 2, 3 in their new order
  } moves[] = {
      {0, 5, {2, 3, 1}}, {2, 2, {1, 2, 3}}, {-1, 0, {1, 2, 3}}, {3, 0, {1, 2, 3}}, {2, 0, {3, 1, 2}},
  };
  // The qualities are set back to 1, 2, 3 before each move, so the cases stand alone. A target
  // past the end means the last place: moving 0 to 5 gives 2, 3, 1. A source that is not an entry,
  // -1 or 3, changes nothing.
  for (const Move& m : moves) {
    for (int32_t i = 0; i < 3; ++i) mio.GetParams(i)->JPEGQuality = i + 1;
    mio.MoveParams(m.from, m.to);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < mio.GetParamsCount(); ++i) got.push_back(mio.GetParams(i)->JPEGQuality);
    EXPECT_EQ(got, m.want) << m.from << "->" << m.to;
  }
  // Changes out of range (after re-attaching to a shorter view) do nothing.
  TPictorMView* shorter = MakeView(200, 200);
  Fill(shorter, 1);
  mio.SetAttachedMView(shorter);
  EXPECT_EQ(mio.GetParamsCount(), 3);  // the extra entries stay
  mio.DeleteParams(7);
  mio.SwapParams(0, 9);
  mio.SwapParams(-1, 0);
  EXPECT_EQ(mio.GetParamsCount(), 3);
  mio.SwapParams(0, 2);
  // An insertion into the attached view adds one entry to the list, here from 3 to 4, without
  // first cutting the list down to the view's own count.
  shorter->InsertImage(1);
  EXPECT_EQ(mio.GetParamsCount(), 4);
  // The list outlives the view here, so the view's end must clear the list's pointer to it;
  // otherwise the next use would reach a deleted object.
  delete shorter;
  EXPECT_EQ(mio.AttachedMView(), nullptr);
}

TEST_F(MViewTest, MultiImageIOReceivesAcquiredBitmaps) {
  TPictorMView* v = MakeView(400, 300);
  Fill(v, 2);
  TPictorMIO* mio = v->GetMIO();
  auto page = Solid(30, 20, 40, 0, 0);
  // A made-up address that must never be read through. It shows whether the call wrote to params:
  // it stays when the handler takes the bitmap and is replaced when an entry is made.
  TIOParamsVals* params = reinterpret_cast<TIOParamsVals*>(uintptr_t(1));
  mio->OnAcquireBitmap = [](TObject*, TIEBitmap*, bool& Handled) { Handled = true; };
  mio->ReceiveAcquiredBitmap(page.get(), params);
  EXPECT_EQ(v->GetImageCount(), 2);
  EXPECT_EQ(params, reinterpret_cast<TIOParamsVals*>(uintptr_t(1)));
  mio->OnAcquireBitmap = nullptr;
  // 7 is past the two entries, so the page is appended at index 2. InsertIndex then becomes 3,
  // just behind it, so that a following page would come after this one.
  mio->InsertIndex = 7;
  mio->ReceiveAcquiredBitmap(page.get(), params);
  EXPECT_EQ(v->GetImageCount(), 3);
  EXPECT_EQ(mio->InsertIndex, 3);
  // params now points at the list's own entry for the new image, not at a copy.
  EXPECT_EQ(params, mio->GetParams(2));
  EXPECT_EQ(Mark(v, 2), 40);
  EXPECT_EQ(v->GetImageDelayTime(2), 100);
  EXPECT_EQ(page->Width(), 30);  // the caller's bitmap stays
}

}  // namespace mview_view_test_cpp
