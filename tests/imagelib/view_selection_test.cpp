// Selections in the image view, driven through the view's input entry points
// and the manual clock: rectangles, circles, polygons, lassos, the magic wand,
// grips, moving, zoom clicks, the mode rule, cursors, the ants timer and the
// selection stream.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace view_selection_test_cpp {

// Feeds simulated mouse, keyboard and clock input to a headless image view and checks the
// selection, cursor or zoom that comes out. The fixture shows a 200 x 150 white image with two red
// 20 x 20 squares and counts selection change events. The tests set a mouse mode, send input
// through the drag and key helpers, then read the result in two forms. The outline is a list of
// points whose right and bottom sides are exclusive, while the mask holds the pixels really
// selected. A drag from (10, 10) to (50, 30) thus gives outline corners 10 and 50 but mask columns
// 10 to 49. Later tests cover the selection stream, undo, the attached components and bitmap
// ownership.
class ViewSelectionTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    view = view_fixture::PlaceTestView(form);
    // A white 200 x 150 image with a red square (20..39 x 20..39) and a
    // second red square (100..119 x 60..79).
    TIEBitmap* b = view->GetIEBitmap();
    b->Allocate(200, 150, ie24RGB);
    b->Fill(clWhite);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x)
        if ((x >= 20 && x < 40 && y >= 20 && y < 40) || (x >= 100 && x < 120 && y >= 60 && y < 80))
          b->SetPixel24(x, y, TIEColorTripleRec{0, 0, 255});
    view->Update();
    Pump();
    // Hooked up last, so events raised while the view is being set up are not counted and the
    // tests start from zero.
    view->OnSelectionChange = [this](TObject*) { ++changes; };
  }
  // Presses at the first point, moves through the rest and releases at the last one. The path
  // needs at least one point, since both its front and its back are read.
  void Drag(std::vector<TPoint> path) {
    Press(view, path[0].X, path[0].Y);
    for (size_t i = 1; i < path.size(); ++i) MoveTo(view, path[i].X, path[i].Y);
    Release(view, path.back().X, path.back().Y);
  }
  // Pumps after the key so that the view has reacted, for instance with a new cursor, before the
  // next check or mouse event.
  void Hold(WORD vk, bool down) {
    InputKey(vk, down);
    Pump();
  }
  // The selected pixels as rows of '#' and '.' over a window of the image.
  std::vector<std::pair<int, int>> Selected() {
    // The result is a list of (x, y) pairs in row order, one for each non-zero mask pixel; the
    // tests use its size as a pixel count.
    std::vector<std::pair<int, int>> r;
    TIEMask* m = view->SelectionMask();
    for (int y = 0; y < m->Height(); ++y)
      for (int x = 0; x < m->Width(); ++x)
        if (m->GetPixel(x, y)) r.emplace_back(x, y);
    return r;
  }
  // True when exactly the pixels of the rectangle (inclusive) are selected.
  bool MaskIsRect(int x1, int y1, int x2, int y2) {
    // Compares both ways, so a selected pixel outside the rectangle fails just as a missing one
    // inside does. Corners are inclusive: an outline reaching 50 matches x2 = 49.
    TIEMask* m = view->SelectionMask();
    for (int y = 0; y < m->Height(); ++y)
      for (int x = 0; x < m->Width(); ++x)
        if ((m->GetPixel(x, y) != 0) != (x >= x1 && x <= x2 && y >= y1 && y <= y2)) return false;
    return true;
  }
  std::vector<TPoint> Outline() {
    // Copies the points out, so a kept result does not change when the view's polygon does.
    return std::vector<TPoint>(view->GetSelectionPolygon(),
                               view->GetSelectionPolygon() + view->GetSelectionPolygonCount());
  }
  TForm* form = nullptr;
  TPictorView* view = nullptr;
  int changes = 0;
};

TEST_F(ViewSelectionTest, RectangleDragClickAndShapes) {
  view->SetMouseInteract({miSelect});
  Drag({{10, 10}, {30, 20}, {50, 30}});
  EXPECT_EQ(Outline(), (std::vector<TPoint>{{10, 10}, {50, 10}, {50, 30}, {10, 30}}));
  EXPECT_TRUE(MaskIsRect(10, 10, 49, 29));
  EXPECT_TRUE(view->Selected());
  // The drag has two moves, yet the whole gesture raises a single change event.
  EXPECT_EQ(changes, 1);
  // The right and bottom properties follow the mask, not the outline: 49 and 29 instead of 50 and
  // 30.
  EXPECT_EQ((std::vector<int>{view->SelectionLeft(), view->SelectionTop(), view->SelectionRight(), view->SelectionBottom()}),
            (std::vector<int>{10, 10, 49, 29}));
  // A click removes the selection and says so.
  Click(view, 150, 120);
  EXPECT_FALSE(view->Selected());
  EXPECT_TRUE(view->SelectionMask()->IsEmpty());
  EXPECT_EQ(changes, 2);

  struct Case {
    const char* name;
    bool alt, constrain;
    double ratio;
    int x2, y2;  // the exclusive corner the drag from (10, 10) to (50, 30) gives
  };
  // The drag is 40 wide and 20 high. Constraining makes the height equal the width, so y2 = 10 +
  // 40 = 50. A ratio sets height = width x ratio: 40 x 0.5 = 20 gives 30, and 40 x 0.25 = 10 gives
  // 20.
  const Case cases[] = {
      {"Alt, free ratio", true, false, -1, 50, 50},
      {"AlwaysConstrain", false, true, -1, 50, 50},
      {"ratio 0.5", false, false, 0.5, 50, 30},
      {"ratio 0.25", false, false, 0.25, 50, 20},
  };
  for (const Case& c : cases) {
    view->Deselect();  // a press on the last rectangle's corner would take its grip
    view->AlwaysConstrain = c.constrain;
    view->SetSelectionShapeRatio(c.ratio);
    if (c.alt) Hold(VK_MENU, true);
    Drag({{10, 10}, {50, 30}});
    if (c.alt) Hold(VK_MENU, false);
    EXPECT_EQ(Outline(), (std::vector<TPoint>{{10, 10}, {c.x2, 10}, {c.x2, c.y2}, {10, c.y2}})) << c.name;
  }
  view->AlwaysConstrain = false;
  // Fixed size: the press alone shows the 100 x 100 rectangle around it.
  view->SetSelectionShapeRatio(0);
  // A ratio of 0 takes iesoSizeable out of the options; the positive ratio set at the end puts it
  // back.
  EXPECT_FALSE(view->SelectionOptions().Contains(iesoSizeable));
  Press(view, 100, 100);
  // The far side is exclusive here too: the outline runs from 50 to 149, the mask from 50 to 148.
  EXPECT_EQ(Outline(), (std::vector<TPoint>{{50, 50}, {149, 50}, {149, 149}, {50, 149}}));
  Release(view, 100, 100);
  EXPECT_TRUE(MaskIsRect(50, 50, 148, 148));
  view->SetSelectionShapeRatio(1.5);
  EXPECT_TRUE(view->SelectionOptions().Contains(iesoSizeable));
}

TEST_F(ViewSelectionTest, ShiftAddsARectangleWithTheSeparator) {
  view->SetMouseInteract({miSelect});
  Drag({{10, 10}, {50, 30}});
  Hold(VK_SHIFT, true);
  EXPECT_EQ(view->Cursor(), 1791);  // the default cross shows the adding cross
  Drag({{60, 40}, {80, 50}});
  Hold(VK_SHIFT, false);
  EXPECT_EQ(view->Cursor(), 1785);
  // Both rectangles share one point list. The separator entry between them marks where the second
  // polygon starts, so two rectangles of four points make nine entries.
  const std::vector<TPoint> want{{10, 10}, {50, 10}, {50, 30}, {10, 30}, {IESelectionSeparator, IESelectionSeparator},
                                 {60, 40}, {80, 40}, {80, 50}, {60, 50}};
  EXPECT_EQ(Outline(), want);
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->GetPixel(49, 29), 1);
  EXPECT_EQ(m->GetPixel(79, 49), 1);
  // This pixel lies in the gap between the rectangles; it would be selected if the points were
  // read as one joined polygon or filled as a common box.
  EXPECT_EQ(m->GetPixel(55, 35), 0);
  // Without ShiftAddsSelection the cursor stays.
  view->ShiftAddsSelection = false;
  Hold(VK_SHIFT, true);
  EXPECT_EQ(view->Cursor(), 1785);
  Hold(VK_SHIFT, false);
}

TEST_F(ViewSelectionTest, GripsResizeAndTurnOver) {
  view->SetMouseInteract({miSelect});
  Drag({{10, 10}, {50, 30}});
  // Over the right side: grip 6 and its cursor.
  MoveTo(view, 51, 20);
  EXPECT_EQ(view->GetSelectionGripAt(51, 20), 6);
  EXPECT_EQ(view->Cursor(), 1789);
  MoveTo(view, 10, 10);
  EXPECT_EQ(view->Cursor(), 1786);
  Drag({{51, 20}, {150, 20}});
  // The right side lands one past the pointer: released at x = 150 it becomes 151, so the column
  // under the pointer is the last one selected.
  EXPECT_EQ(Outline(), (std::vector<TPoint>{{10, 10}, {151, 10}, {151, 30}, {10, 30}}));
  EXPECT_TRUE(MaskIsRect(10, 10, 150, 29));
  // The top-left corner dragged past the bottom-right one becomes that corner's grip.
  int32_t grip = 0;
  view->OnSelectionChanging = [&](TObject*) {};
  Press(view, 10, 10);
  MoveTo(view, 170, 60);
  Release(view, 170, 60);
  (void)grip;
  // The old bottom-right corner (151, 30) stays fixed and becomes the top-left one, while the
  // dragged corner lands on the pointer at (170, 60).
  EXPECT_EQ(Outline(), (std::vector<TPoint>{{151, 30}, {170, 30}, {170, 60}, {151, 60}}));
  // Driven directly: the grip that comes back is the mirrored one.
  view->Select(10, 10, 50, 30, 0);
  // Crossing the opposite corner or side changes which grip is held. Top-left 1 turns into
  // bottom-right 3, and right side 6, pulled to x = 5 past the left side, turns into left side 5.
  EXPECT_EQ(view->DragSelectionGrip(1, 80, 60, false), 3);
  EXPECT_EQ(view->DragSelectionGrip(6, 5, 20, false), 5);
}

TEST_F(ViewSelectionTest, CirclesOfFiftyAndOneHundredEightyEightPoints) {
  // The press sets the centre and the drag the radii. Moving 30 across and 0 down gives x from 70
  // to 130 and a height of zero, so the points all lie on row 100.
  view->SetMouseInteract({miSelectCircle});
  Press(view, 100, 100);
  MoveTo(view, 130, 100);
  std::vector<TPoint> pts = Outline();
  ASSERT_EQ(pts.size(), 50u);
  int minX = 999, maxX = -1;
  for (const TPoint& p : pts) {
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    EXPECT_EQ(p.Y, 100);
  }
  EXPECT_EQ(minX, 70);
  EXPECT_EQ(maxX, 130);
  // A flat circle selects nothing: no selection is left.
  Release(view, 130, 100);
  EXPECT_FALSE(view->Selected());
  EXPECT_EQ(view->GetSelectionPolygonCount(), 0);
  view->AlwaysConstrain = true;
  Drag({{100, 100}, {130, 100}});
  pts = Outline();
  ASSERT_EQ(pts.size(), 188u);
  // Whole-pixel coordinates can be off by half a pixel each way, up to 0.71 in distance, which the
  // tolerance of 0.75 just covers.
  for (const TPoint& p : pts) EXPECT_NEAR(std::hypot(p.X - 100, p.Y - 100), 30, 0.75);
  TIEMask* m = view->SelectionMask();
  EXPECT_EQ(m->GetPixel(100, 100), 1);
  // (75, 75) lies within the circle's bounding square but about 35.4 from the centre, so it proves
  // that the round shape is filled and not the box.
  EXPECT_EQ(m->GetPixel(75, 75), 0);
}

TEST_F(ViewSelectionTest, MovingPastTheLeftEdge) {
  for (bool cut : {false, true}) {
    view->SetMouseInteract({miSelect});
    TIESelectionOptions o = view->SelectionOptions();
    // The options are a copy, changed here and written back; the other options stay as they were.
    cut ? o.Include(iesoCutBorders) : o.Exclude(iesoCutBorders);
    view->SetSelectionOptions(o);
    view->Select(10, 10, 50, 30, 0);
    // Code 0 means that a press here moves the selection; -1, as in the Shift check below, means
    // that it does not.
    EXPECT_EQ(view->GetSelectionMoveCode(30, 20, {}), 0);
    MoveTo(view, 30, 20);
    EXPECT_EQ(view->Cursor(), 1790);
    // The pointer goes 70 to the left, while the selection has only 10 columns of room. Without
    // iesoCutBorders it stops whole at the edge with all 40 columns; with it, columns are cut off
    // and 20 remain.
    Drag({{30, 20}, {20, 20}, {-40, 20}});
    if (cut) {
      EXPECT_TRUE(MaskIsRect(0, 10, 19, 29)) << "cut";
    } else {
      EXPECT_TRUE(MaskIsRect(0, 10, 39, 29)) << "stopped";
    }
    // Shift never moves.
    EXPECT_EQ(view->GetSelectionMoveCode(5, 20, {ssShift}), -1);
  }
  // A selection that is not a rectangle moves its mask pixels.
  view->SetMouseInteract({miSelectLasso});
  Drag({{20, 20}, {60, 20}, {60, 60}, {20, 60}});
  EXPECT_TRUE(MaskIsRect(20, 20, 59, 59));
  // The press lies inside the selection, so this drag moves it by (10, 5) instead of starting a
  // new lasso: 20..59 becomes 30..69 across and 25..64 down.
  Drag({{30, 30}, {40, 35}});
  EXPECT_TRUE(MaskIsRect(30, 25, 69, 64));
}

TEST_F(ViewSelectionTest, LassoAndPolygon) {
  view->SetMouseInteract({miSelectLasso});
  Drag({{20, 20}, {60, 20}, {60, 60}, {20, 60}});
  EXPECT_TRUE(MaskIsRect(20, 20, 59, 59));
  EXPECT_EQ(changes, 1);
  Click(view, 100, 100);  // a click removes it
  EXPECT_FALSE(view->Selected());

  view->SetMouseInteract({miSelectPolygon});
  Click(view, 20, 20);
  Click(view, 80, 20);
  Click(view, 80, 50);
  EXPECT_TRUE(view->SelectionInProgress());
  // The clicks only collect corners; the mask stays empty until the polygon is closed.
  EXPECT_TRUE(view->SelectionMask()->IsEmpty());
  const int before = changes;
  // The double click adds the fourth corner and closes the polygon, with one change event for the
  // whole gesture.
  DoubleClick(view, 20, 50);
  EXPECT_FALSE(view->SelectionInProgress());
  EXPECT_TRUE(MaskIsRect(20, 20, 79, 49));
  EXPECT_EQ(changes, before + 1);
  // A mode change ends a polygon in progress.
  Click(view, 100, 100);
  Click(view, 140, 100);
  Click(view, 140, 130);
  view->SetMouseInteract({miSelect});
  EXPECT_FALSE(view->SelectionInProgress());
  // Three corners were set, and (135, 105) is inside that triangle: the unfinished polygon was
  // filled, not thrown away.
  EXPECT_EQ(view->SelectionMask()->GetPixel(135, 105), 1);
}

TEST_F(ViewSelectionTest, WandThroughTheView) {
  view->SetMouseInteract({miSelectMagicWand});
  TIEBitmap* img = view->GetIEBitmap();
  for (int mode : {0, 1, 2}) {
    view->WandMode = mode;
    view->Deselect();  // a click on the selection would move it
    Click(view, 25, 25);
    // The expected mask is built by calling the wand routines directly with the same point and a
    // tolerance argument of 15, then compared pixel by pixel with what the click selected.
    TIEMask want;
    want.AllocateBits(200, 150, 1);
    if (mode == 0) {
      int32_t n = 0;
      auto pts = IEMagicWandOutline(img, 25, 25, false, 15, n);
      want.DrawPolygons(1, pts.get(), n);
    } else if (mode == 1) {
      IEMagicWandFill(img, 25, 25, false, 15, &want, 1);
    } else {
      IEMagicWandGlobal(img, 25, 25, 15, &want, 1);
    }
    int bad = 0, count = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) {
        count += want.GetPixel(x, y) != 0;
        bad += (view->SelectionMask()->GetPixel(x, y) != 0) != (want.GetPixel(x, y) != 0);
      }
    EXPECT_EQ(bad, 0) << "mode " << mode;
    // The count keeps two equally empty masks from passing. One square is 20 x 20 = 400 pixels;
    // the global mode also takes the separate second square, which makes 800.
    EXPECT_EQ(count, mode == 2 ? 800 : 400) << "mode " << mode;
    EXPECT_TRUE(view->Selected());
  }
  // Shift adds the second square to the first.
  view->WandMode = 1;
  view->Deselect();
  Click(view, 25, 25);
  Hold(VK_SHIFT, true);
  // The fill in mode 1 stays within the connected area, so the second square is only reached by
  // this second click.
  Click(view, 105, 65);
  Hold(VK_SHIFT, false);
  EXPECT_EQ(Selected().size(), 800u);
  // A click beyond the image changes nothing.
  const int before = changes;
  Click(view, 300, 250);
  EXPECT_EQ(Selected().size(), 800u);
  // The selected pixels stay the same, but the click still raises one change event.
  EXPECT_EQ(changes, before + 1);
}

TEST_F(ViewSelectionTest, ZoomLadders) {
  view->SetMouseInteract({miZoom});
  struct Case {
    double zoom;
    bool left;
    double want;
  };
  // The left button zooms in, the right one out, to the next step of a fixed ladder; a zoom
  // between steps goes to the neighbouring one, such as 33 to 25. The lowest step is 2, so zooming
  // out from 1 ends at 2.
  const Case cases[] = {{100, true, 200}, {60, true, 75}, {1, true, 2},   {250, true, 350},
                        {100, false, 75}, {250, false, 150}, {2, false, 2}, {1, false, 2}, {33, false, 25}};
  for (const Case& c : cases) {
    view->SetZoom(c.zoom);
    double asked = -1;
    // The handler gets the proposed zoom by reference before it is applied; here it only records
    // the value, further down it replaces it.
    view->OnZoomIn = [&](TObject*, double& z) { asked = z; };
    view->OnZoomOut = [&](TObject*, double& z) { asked = z; };
    int ups = 0;
    view->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++ups; };
    Click(view, 1, 1, c.left ? InputButton::Left : InputButton::Right);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(asked, c.want) << c.zoom << (c.left ? " in" : " out");
    EXPECT_EQ(view->Zoom(), c.want) << c.zoom;
  }
  // These handlers hold references to locals of the finished loop, so they must go before the next
  // click; OnZoomIn is replaced below.
  view->OnMouseUp = nullptr;
  view->OnZoomOut = nullptr;
  // The handler may change the zoom.
  view->SetZoom(100);
  view->OnZoomIn = [&](TObject*, double& z) { z = 400; };
  Click(view, 5, 5);
  EXPECT_EQ(view->Zoom(), 400);
}

TEST_F(ViewSelectionTest, MouseInteractRule) {
  struct Step {
    TIEMouseInteract value, want;
  };
  // The steps run in this order on one view, and the outcome depends on the mode before. A newly
  // requested mode wins over a conflicting one already set: from zoom and select, adding
  // miMoveLayers leaves only that, and from the two layer modes, adding miZoom leaves only miZoom.
  // Reordering the rows changes the expected values.
  const Step steps[] = {
      {{miZoom, miScroll}, {miZoom, miScroll}},
      {{miZoom, miScroll, miSelect}, {miZoom, miSelect}},
      {{miZoom, miSelect, miMoveLayers}, {miMoveLayers}},
      {{}, {}},
      {{miSelectPolygon, miZoom}, {miSelectPolygon}},
      {{miSelectPolygon, miSelectMagicWand}, {miSelectMagicWand}},
      {{miSelectMagicWand, miSelectLasso, miScroll}, {miScroll}},
      {{miZoom, miScroll, miSelectZoom}, {miZoom, miSelectZoom}},
      {{miZoom, miSelectZoom, miResizeLayers, miMoveLayers}, {miMoveLayers, miResizeLayers}},
      {{miMoveLayers, miResizeLayers, miZoom}, {miZoom}},
  };
  for (const Step& s : steps) {
    view->SetMouseInteract(s.value);
    EXPECT_EQ(view->GetMouseInteract().Bits, s.want.Bits) << s.value.Bits;
  }
}

TEST_F(ViewSelectionTest, ZoomRectangleRestoresTheSelection) {
  view->Select(5, 5, 15, 15, 0);
  view->SetMouseInteract({miSelectZoom});
  Drag({{20, 20}, {120, 70}});
  // The width decides: 100 columns fill the 400 pixels at 400 %, while the 50 rows alone would
  // have allowed 600 %.
  EXPECT_EQ(view->Zoom(), 400);  // min(300 / (50 / 100), 400 / (100 / 100))
  EXPECT_TRUE(view->Selected());
  EXPECT_TRUE(MaskIsRect(5, 5, 14, 14));
  // The zoom rectangle must leave nothing behind on the stack of saved selections.
  EXPECT_EQ(view->SavedSelectionsCount(), 0);
}

// A clock that moves on by Step at every reading.
class SteppingClock : public IApplicationClock {
 public:
  // Step 0 makes the time stand still. With Step set, two successive readings differ by exactly
  // that amount, which simulates a drawing time.
  uint64_t Now = 1000000, Step = 0;
  uint64_t NowMs() override { return Now += Step; }
  void SleepMs(uint32_t ms) override { Now += ms; }
};

TEST_F(ViewSelectionTest, AntsRunOnTheTimerAndStretchItsInterval) {
  view->Select(20, 20, 60, 60, 0);
  Advance(1000);  // zoom pause over, the view painted
  const int phase = view->AntsPhase();
  Advance(view->AntsTimer()->Interval());
  EXPECT_GT(view->AntsPhase(), phase);
  EXPECT_TRUE(view->AntsTimer()->Enabled());
  // The window shows the ants on the selection's inner boundary.
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(view->Handle(), &w, &h);
  ASSERT_NE(px, nullptr);
  int boundary = 0;
  for (int x = 20; x < 60; ++x) {
    const uint32_t c = px[20 * w + x] & 0xFFFFFF;
    // The left half of this row crosses the red square, so a count of 40 is reached only if the
    // ants really cover the image with black or white there.
    boundary += c == 0 || c == 0xFFFFFF;
  }
  EXPECT_EQ(boundary, 40);
  EXPECT_EQ(px[40 * w + 40] & 0xFFFFFF, 0xFFFFFFu);  // inside: the white image
  // The drawing time stretches the interval: 50 ms of drawing at -20 % gives 250 ms, 30 ms stays at 210.
  for (auto [step, want] : {std::pair{50u, 250u}, std::pair{30u, 210u}}) {
    SteppingClock clock;
    clock.Step = step;
    SetApplicationClock(&clock);
    view->PaintSelection(view->AntsTimer(), false);
    // The stepping clock is a local of this loop, so it must be unhooked before it goes out of
    // scope; the manual clock is then set again for the later time steps.
    SetApplicationClock(nullptr);
    SetManualClock(200000);
    EXPECT_EQ(view->AntsTimer()->Interval(), want) << step;
  }
  view->Deselect();
  Advance(1000);
  EXPECT_FALSE(view->AntsTimer()->Enabled());
}

TEST_F(ViewSelectionTest, SelectionStream) {
  // 3 points and an 8-bit 10 x 4 mask: 12 + 24 + 46 + 4 x 12 bytes.
  view->GetIEBitmap()->Allocate(10, 4, ie24RGB);
  view->Update();
  // Depth and value are set before the points, so that the finished outline fills an 8-bit mask
  // with 255. A row of 10 such pixels takes 12 bytes, a multiple of four.
  view->SetSelectionMaskBits(8);
  view->SelectionMaskValue = 255;
  view->SelectionBase = iesbBitmap;
  view->AddSelectionPoint(0, 0);
  view->AddSelectionPoint(10, 0);
  view->AddSelectionPoint(0, 4);
  view->EndSelection();
  // This pointer is used to the end of the test, so the view has to keep the same mask object
  // across loading, deselecting and selecting.
  TIEMask* m = view->SelectionMask();
  ASSERT_FALSE(m->IsEmpty());
  std::vector<uint8_t> before(m->Bits(), m->Bits() + m->RowLen() * m->Height());
  const std::vector<int> box{m->X1, m->Y1, m->X2, m->Y2};
  TMemoryStream s;
  view->SaveSelectionToStream(&s);
  EXPECT_EQ(s.Size(), 130);
  EXPECT_EQ(view->GetSelectionPolygonCount(), 3);
  for (int mode : {2, 1, 0}) {  // mode 2 resets the outline; 0 and 1 bring it back
    view->Deselect();
    s.SetPosition(0);
    EXPECT_TRUE(view->LoadSelectionFromStream(&s, mode));
    EXPECT_TRUE(view->Selected()) << mode;
    EXPECT_EQ(std::vector<uint8_t>(m->Bits(), m->Bits() + m->RowLen() * m->Height()), before) << mode;
    EXPECT_EQ((std::vector<int>{m->X1, m->Y1, m->X2, m->Y2}), box) << mode;
    EXPECT_EQ(m->BitsPerPixel(), 8);
    // Loading consumes exactly the saved block, leaving the position right behind it.
    EXPECT_EQ(s.Position(), 130);
  }
  // A cut or foreign stream raises and leaves the selection as it was.
  const std::vector<uint8_t> bytes(static_cast<uint8_t*>(s.Memory()), static_cast<uint8_t*>(s.Memory()) + 130);
  struct Bad {
    const char* name;
    size_t size;
    int offset;
    uint32_t value;
  };
  // Offset -1 means that the bytes are only cut short. The + 24 skips the three points of 8 bytes
  // each that come before the mask fields. The last row sets the box's right edge to 10, while a
  // 10 pixel wide mask ends at column 9.
  const Bad bad[] = {{"cut in the rows", 129, -1, 0},  {"cut in the points", 20, -1, 0},
                     {"huge height", 130, 4, 0x7FFFFFF}, {"negative count", 130, 8, 0xFFFFFFFF},
                     {"huge count", 130, 8, 0x10000000},  {"4 bits per pixel", 130, 37 + 24, 4},
                     {"box outside", 130, 49 + 24, 10}};
  for (const Bad& b : bad) {
    std::vector<uint8_t> d(bytes.begin(), bytes.begin() + long(b.size));
    // Overwrites four bytes in little-endian order: the value 10 becomes 0A 00 00 00.
    if (b.offset >= 0)
      for (int k = 0; k < 4; ++k) d[size_t(b.offset + k)] = uint8_t(b.value >> (8 * k));
    TMemoryStream t;
    t.WriteBuffer(d.data(), int64_t(d.size()));
    t.SetPosition(0);
    EXPECT_THROW(view->LoadSelectionFromStream(&t, 0), EReadError) << b.name;
    EXPECT_EQ(std::vector<uint8_t>(m->Bits(), m->Bits() + m->RowLen() * m->Height()), before) << b.name;
    EXPECT_EQ(m->Width(), 10) << b.name;
    // The loop over the modes ended with 0, which restores the outline, so three points are what a
    // failed load has to leave untouched.
    EXPECT_EQ(view->GetSelectionPolygonCount(), 3) << b.name;
    // A failed load also puts the stream back to where it started reading.
    EXPECT_EQ(t.Position(), 0) << b.name;
  }
  // An empty mask deselects although the stored flag says selected.
  std::vector<uint8_t> empty = bytes;
  for (size_t k = 82; k < 130; ++k) empty[k] = 0;
  for (size_t k = 0; k < 16; ++k) empty[65 + k] = k < 4 ? 0xFF : 0;  // box X1 = 2147483647, rest 0
  // Rewrites the first box field as FF FF FF 7F, the largest 32-bit integer; the four FF bytes
  // left by the loop would read as -1. With the left edge beyond the right one, the box encloses
  // nothing.
  empty[65] = 0xFF, empty[66] = 0xFF, empty[67] = 0xFF, empty[68] = 0x7F;
  TMemoryStream e;
  e.WriteBuffer(empty.data(), 130);
  e.SetPosition(0);
  view->LoadSelectionFromStream(&e, 0);
  EXPECT_FALSE(view->Selected());
  // The stack: saved and restored with removal.
  view->Select(1, 1, 5, 3, 0);
  view->SaveSelection();
  view->Deselect();
  EXPECT_TRUE(view->RestoreSelection(true, 0));
  EXPECT_EQ(view->SavedSelectionsCount(), 0);
  // The first restore removed the only entry, so a second one finds the stack empty and reports
  // false.
  EXPECT_FALSE(view->RestoreSelection(true, 0));
  EXPECT_EQ(m->GetPixel(4, 2), 255);
}

TEST_F(ViewSelectionTest, SelectionStreamModesAgainstAnotherImage) {
  view->Select(150, 100, 190, 140, 0);  // box 150..189 x 100..139
  TMemoryStream s;
  view->SaveSelectionToStream(&s);
  // A smaller image: mode 1 moves the selection in, mode 0 cuts it.
  view->GetIEBitmap()->Allocate(170, 120, ie24RGB);
  view->Update();
  s.SetPosition(0);
  view->LoadSelectionFromStream(&s, 0);
  // The saved position is kept and what lies outside the 170 x 120 image is lost: 20 x 20 of the
  // 40 x 40 pixels remain.
  EXPECT_TRUE(MaskIsRect(150, 100, 169, 119));
  s.SetPosition(0);
  view->LoadSelectionFromStream(&s, 1);
  // The selection keeps its full size and shifts by 20 both ways until it fits: 150..189 becomes
  // 130..169.
  EXPECT_TRUE(MaskIsRect(130, 80, 169, 119));
  // Mode 2 re-anchors to the current layer's position.
  view->GetCurrentLayer()->PosX = 100;
  s.SetPosition(0);
  view->LoadSelectionFromStream(&s, 2);
  // The layer's x position is subtracted, 150 - 100 = 50, so all 40 columns fit; the rows are
  // still cut at the image height of 120.
  EXPECT_TRUE(MaskIsRect(50, 100, 89, 119));
  view->GetCurrentLayer()->PosX = 0;
}

TEST_F(ViewSelectionTest, OwnComponentsTakeTheEvents) {
  int progress = 0, finished = 0, undo = 0;
  view->SetOnProgress([&](TObject*, int32_t) { ++progress; });
  TPictorIO* io = view->GetIO();
  EXPECT_EQ(view->GetIO(), io);
  EXPECT_EQ(io->AttachedPictor(), view);
  ASSERT_TRUE(io->OnProgress);
  io->OnProgress(io, 5);
  EXPECT_EQ(progress, 1);
  // Set after the first GetIO call but before the first GetProc call, so handlers must reach a
  // component whichever comes first.
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  view->SetOnSaveUndo([&](TObject*, TIEUndoSource) { ++undo; });
  TPictorProc* proc = view->GetProc();
  EXPECT_EQ(proc->AttachedPictor(), view);
  ASSERT_TRUE(io->OnFinishWork && proc->OnFinishWork && proc->OnSaveUndo);
  io->OnFinishWork(io);
  proc->OnSaveUndo(proc, ieusImage);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(undo, 1);
  // The test adds no listener of its own; the two are there once both components have been
  // fetched.
  EXPECT_EQ(view->BitmapChangeListenerCount(), 2);
}

TEST_F(ViewSelectionTest, SelectionUndoThroughTheProcessing) {
  TPictorProc* proc = view->GetProc();
  view->Select(10, 10, 30, 30, 0);
  proc->SaveUndo(ieusSelection);
  ASSERT_EQ(proc->UndoCount(), 1);
  view->Select(50, 50, 60, 60, 0);
  proc->Undo();
  EXPECT_TRUE(MaskIsRect(10, 10, 29, 29));
  // Undo puts the selection back but keeps the entry, so the count stays at 1.
  EXPECT_EQ(proc->UndoCount(), 1);
}

TEST_F(ViewSelectionTest, CursorsComeFromTheResourceStore) {
  for (int i = 1778; i <= 1810; ++i) {
    ASSERT_NE(IEViewCursorName(i), nullptr) << i;
    // An id that only got the standard arrow fails here.
    EXPECT_NE(Screen->Cursors(i), LoadCursor(nullptr, IDC_ARROW)) << i << " " << IEViewCursorName(i);
  }
  // A cursor's resource name need not equal its id: 1806 uses the resource named 1803.
  EXPECT_STREQ(IEViewCursorName(1806), "1803");
  EXPECT_EQ(IEViewCursorName(1811), nullptr);
  EXPECT_EQ(view->Cursor(), 1785);
}

TEST_F(ViewSelectionTest, LegacyBitmapExternalBitmapAndAssign) {
  int calls = 0;
  // The view outlives the test's locals: the listener goes before they do.
  const TIEListenerHandle listener = view->AddBitmapChangeListener([&](TIEView*, bool) { ++calls; });
  TIEBitmap* b = view->GetIEBitmap();
  // The red pixel serves as a marker: it has to survive the switch of storage in both directions.
  const TIEColorTripleRec red = b->GetPixel24(25, 25);
  ASSERT_NE(view->GetTBitmap(), nullptr);
  view->SetLegacyBitmap(false);
  EXPECT_EQ(view->GetTBitmap(), nullptr);
  EXPECT_NE(view->GetIEBitmap()->Location(), ieTBitmap);
  view->SetLegacyBitmap(true);
  ASSERT_NE(view->GetTBitmap(), nullptr);
  EXPECT_EQ(view->GetIEBitmap()->Location(), ieTBitmap);
  EXPECT_EQ(view->GetIEBitmap()->GetPixel24(25, 25), red);
  EXPECT_EQ(view->GetTBitmap()->Width(), 200);
  // One call for each of the two real switches of the storage.
  EXPECT_EQ(calls, 2);
  view->SetLegacyBitmap(true);  // no change, no call
  EXPECT_EQ(calls, 2);
  // A caller's image outlives the view that showed it.
  auto external = std::make_unique<TIEBitmap>(30, 20, ie24RGB);
  external->Fill(clLime);
  {
    auto* other = new TPictorView(form);
    other->SetExternalBitmap(external.get());
    EXPECT_EQ(other->GetIEBitmap(), external.get());
    EXPECT_EQ(other->GetTBitmap(), nullptr);
    delete other;
  }
  EXPECT_EQ(external->Width(), 30);
  EXPECT_EQ(external->GetPixel24(3, 3), (TIEColorTripleRec{0, 255, 0}));
  // Assign from a view and from a framework bitmap.
  auto* copy = new TPictorView(form);
  int imageChanges = 0;
  copy->OnImageChange = [&](TObject*) { ++imageChanges; };
  copy->Assign(view);
  EXPECT_EQ(copy->GetIEBitmap()->Width(), 200);
  EXPECT_EQ(copy->GetIEBitmap()->GetPixel24(25, 25), red);
  EXPECT_EQ(copy->Background(), view->Background());
  TBitmap fb;
  fb.SetPixelFormat(pf8bit);
  fb.SetSize(7, 5);
  copy->Assign(&fb);
  EXPECT_EQ(copy->GetIEBitmap()->Width(), 7);
  // The 8-bit framework bitmap arrives as a 24-bit image: Assign converts the pixel format.
  EXPECT_EQ(copy->GetIEBitmap()->PixelFormat(), ie24RGB);
  // One image change event for each of the two assignments.
  EXPECT_EQ(imageChanges, 2);
  TStringList other;
  copy->Assign(&other);  // ignored
  EXPECT_EQ(copy->GetIEBitmap()->Width(), 7);
  delete copy;
  view->RemoveBitmapChangeListener(listener);
}

}  // namespace view_selection_test_cpp
