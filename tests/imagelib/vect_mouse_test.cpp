// The vector view's mouse: scripted presses, moves and releases through the
// window layer's input on a shown form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/vect_fixture.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace vect_mouse_test {

// Each test drives a real view on a shown form: helpers such as Press, MoveTo and Click send
// client coordinates through the window layer, and Pump lets pending work such as paints run.
// SetUp makes a first view of 300 x 200 over an image of the same size at 100 %, so client and
// bitmap coordinates agree; a test that needs a new start calls Make again.
class VectMouseTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(800, 600);
    Make(300, 200, 300, 200);
  }
  // A view whose client area is W x H showing a white W0 x H0 image at 100 %.
  void Make(int32_t W, int32_t H, int32_t W0, int32_t H0) {
    // The first call deletes a null pointer, which does nothing. Later calls drop the old view
    // with its objects, selection, handlers and undo entries, so pointers to its records must not
    // be kept across Make.
    delete v;
    v = new TPictorVect(form);
    v->SetBorderStyle(bsNone);
    v->SetBounds(0, 0, W, H);
    v->SetParent(form);
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(W0, H0, ie24RGB);
    b->Fill(clWhite);
    v->Update();
    Pump();
  }
  // Modifier keys held around an action.
  void With(std::vector<WORD> keys, const std::function<void()>& action) {
    for (WORD k : keys) InputKey(k, true);
    action();
    for (WORD k : keys) InputKey(k, false);
    Pump();
  }
  // Two moves are sent, one halfway and one at the end, so a handler called for each move runs
  // twice in a drag.
  void Drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Press(v, x1, y1);
    MoveTo(v, (x1 + x2) / 2, (y1 + y2) / 2);
    MoveTo(v, x2, y2);
    Release(v, x2, y2);
  }
  // Objects are made by setting up the default object and letting AddNewObject copy it. Kind and
  // rectangle are then put back, so a later click still makes a 63 x 63 object; the brush style
  // stays as given and passes to objects created afterwards.
  int32_t AddBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TBrushStyle brush = bsSolid,
                 TIEVObjectKind kind = iekBOX) {
    TIEVObjectRec* d = v->GetObj(IEV_DEFAULT);
    d->Kind = kind;
    d->X1 = x1, d->Y1 = y1, d->X2 = x2, d->Y2 = y2;
    d->BrushStyle = brush;
    const int32_t h = v->AddNewObject();
    d->Kind = iekNONE;
    d->X1 = 0, d->Y1 = 0, d->X2 = 63, d->Y2 = 63;
    return h;
  }
  int32_t AddPolyline(const std::vector<TPoint>& pts) {
    const int32_t h = AddBox(0, 0, 1, 1, bsClear, iekPOLYLINE);
    v->SetObjPolylinePoints(h, pts);
    return h;
  }
  TRect RectOf(int32_t h) {
    const TIEVObjectRec* o = v->GetObj(h);
    return TRect(o->X1, o->Y1, o->X2, o->Y2);
  }
  // The window's pixels as the screen shows them.
  std::vector<uint32_t> Grab() {
    // The cast reaches the window handle through the base class. Pixels are copied out, so two
    // grabs taken at different times can be compared; a missing pixel buffer gives an empty
    // vector.
    int w = 0, h = 0;
    const uint32_t* px = GetWindowPixels(static_cast<TWinControl*>(v)->Handle(), &w, &h);
    return px ? std::vector<uint32_t>(px, px + size_t(w) * size_t(h)) : std::vector<uint32_t>{};
  }
  int32_t GrabWidth() {
    int w = 0, h = 0;
    GetWindowPixels(static_cast<TWinControl*>(v)->Handle(), &w, &h);
    return w;
  }
  TForm* form = nullptr;
  TPictorVect* v = nullptr;
};

std::string Str(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// The edge cases of creation, hit tests, grips and polylines, one case a row.
TEST_F(VectMouseTest, EdgeCases) {
  struct Case {
    const char* Name;
    std::function<void()> Act;
    std::function<void()> Check;
  };
  const Case cases[] = {
      {"line and box items give lines",
       [this] {
         v->SetVectMouseInteract({vmiBox, vmiLine});
         Drag(10, 10, 50, 40);
       },
       [this] {
         ASSERT_EQ(v->ObjectsCount(), 1);
         EXPECT_EQ(v->GetObj(0)->Kind, iekLINE);
         EXPECT_EQ(Str(RectOf(0)), "10,10,50,40");
       }},
      {"a click makes the default size",
       [this] {
         v->SetVectMouseInteract({vmiBox});
         // Press and release at one place leave no size, so the default 63 x 63 is used: 20 + 63 =
         // 83 and 30 + 63 = 93.
         Click(v, 20, 30);
       },
       [this] {
         ASSERT_EQ(v->ObjectsCount(), 1);
         EXPECT_EQ(v->GetObj(0)->Kind, iekBOX);
         EXPECT_EQ(Str(RectOf(0)), "20,30,83,93");
         EXPECT_EQ(v->Selection(), std::vector<int32_t>{0});
       }},
      {"a click with CenterNewObjects centres it",
       [this] {
         v->SetVectMouseInteract({vmiBox});
         v->CenterNewObjects = true;
         // Half of 63 is 31 in whole numbers: the box starts at 100 - 31 = 69 and ends at 69 + 63
         // = 132.
         Click(v, 100, 100);
       },
       [this] { EXPECT_EQ(Str(RectOf(0)), "69,69,132,132"); }},
      {"a click with vmiCreateByDragOnly makes nothing",
       [this] {
         v->SetVectMouseInteract({vmiBox, vmiCreateByDragOnly});
         Click(v, 100, 100);
       },
       [this] { EXPECT_EQ(v->ObjectsCount(), 0); }},
      {"Ctrl squares a box",
       [this] {
         v->SetVectMouseInteract({vmiBox});
         // The drag is 40 wide and 10 high; with Ctrl the longer side counts for both, giving a
         // bottom of 10 + 40 = 50.
         With({VK_CONTROL}, [&] { Drag(10, 10, 50, 20); });
       },
       [this] { EXPECT_EQ(Str(RectOf(0)), "10,10,50,50"); }},
      {"the top object wins ties",
       [this] {
         AddBox(10, 10, 50, 50);
         AddBox(10, 10, 50, 50);
       },
       [this] {
         double d;
         EXPECT_EQ(v->FindObjectAt(30, 30, true, d), 1);
         EXPECT_EQ(d, 0);
       }},
      {"kind 0 is found everywhere",
       [this] {
         v->AddNewObject();  // kind 0 over 0..63
         AddBox(100, 100, 150, 150);
       },
       [this] {
         double d;
         // The point lies inside the filled box at distance 0, yet an object of kind 0 reports -1
         // everywhere and so counts as nearer.
         EXPECT_EQ(v->FindObjectAt(120, 120, true, d), 0);
         EXPECT_EQ(d, -1);
       }},
      {"grip 2 with Alt keeps the start ratio",
       [this] {
         v->SetVectMouseInteract({vmiSelectObjects});
         v->AddSelObject(AddBox(10, 10, 90, 50));
         // The box starts 80 x 40, a ratio of 2. The mouse asks for 120 x 50, and Alt keeps the
         // width and makes the height 120 / 2 = 60, so the bottom is 70.
         With({VK_MENU}, [&] { Drag(90, 50, 130, 60); });
       },
       [this] { EXPECT_EQ(Str(RectOf(0)), "10,10,130,70"); }},
      {"grip 2 without Alt follows the mouse",
       [this] {
         v->SetVectMouseInteract({vmiSelectObjects});
         v->AddSelObject(AddBox(10, 10, 90, 50));
         Drag(90, 50, 130, 60);
       },
       [this] { EXPECT_EQ(Str(RectOf(0)), "10,10,130,60"); }},
      {"a selection moves out of the image",
       [this] {
         v->SetVectMouseInteract({vmiSelectObjects});
         AddBox(10, 10, 50, 50);
         Drag(30, 30, 0, 30);
       },
       [this] { EXPECT_EQ(Str(RectOf(0)), "-20,10,20,50"); }},
      {"without AllowOutsideMove it stays inside",
       [this] {
         v->SetVectMouseInteract({vmiSelectObjects});
         v->AllowOutsideMove = false;
         AddBox(10, 10, 50, 50);
         // Already the halfway step of -15 would put the left edge at -5, and such a move is
         // refused whole: the box does not slide on to the edge at 0.
         Drag(30, 30, 0, 30);
       },
       [this] { EXPECT_EQ(Str(RectOf(0)), "10,10,50,50"); }},
      {"Ctrl-click deletes a point of a polyline of 3",
       [this] {
         v->SetVectMouseInteract({vmiEditPolyline});
         v->AddSelObject(AddPolyline({{10, 10}, {60, 40}, {110, 10}}));
         Pump();
         With({VK_CONTROL}, [&] { Click(v, 60, 40); });
       },
       [this] {
         const auto& p = v->GetObj(0)->PolyPoints;
         ASSERT_EQ(p.size(), 2u);
         EXPECT_EQ(p[1], TPoint(110, 10));
       }},
      {"Ctrl-click leaves a polyline of 2",
       [this] {
         v->SetVectMouseInteract({vmiEditPolyline});
         v->AddSelObject(AddPolyline({{10, 10}, {110, 10}}));
         Pump();
         // Two points are the least a polyline keeps, so the click changes nothing.
         With({VK_CONTROL}, [&] { Click(v, 110, 10); });
       },
       [this] { EXPECT_EQ(v->GetObj(0)->PolyPoints.size(), 2u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(300, 200, 300, 200);
    c.Act();
    c.Check();
  }
}

TEST_F(VectMouseTest, PolylineByClicksEndsAtTheDoubleClickAndTheNextMoveIsIgnored) {
  v->SetVectMouseInteract({vmiPolyline});
  int created = 0, over = 0;
  v->OnNewObject = [&](TObject*, int32_t) { ++created; };
  v->OnObjectOver = [&](TObject*, int32_t) { ++over; };
  Click(v, 10, 10);
  Click(v, 60, 40);
  // The first click creates the object at once and later clicks add points to it, so handle 0 is
  // under construction before OnNewObject fires.
  EXPECT_EQ(v->ObjectUnderConstruction(), 0);
  // The double click adds its point only once, then ends the polyline.
  DoubleClick(v, 110, 10);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(v->ObjectUnderConstruction(), -1);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(v->GetObj(0)->PolyPoints, (std::vector<TPoint>{{10, 10}, {60, 40}, {110, 10}}));
  EXPECT_EQ(v->Selection(), std::vector<int32_t>{0});
  // This move is swallowed although the mouse stands on a vertex; the next one, a pixel further,
  // reports the object again.
  MoveTo(v, 60, 40);
  EXPECT_EQ(over, 0);
  MoveTo(v, 60, 41);
  EXPECT_EQ(over, 1);
}

TEST_F(VectMouseTest, AngleByThreeClicksSnapsWithCtrl) {
  struct Case {
    bool Ctrl2, Ctrl3;
    TPoint P1, P2;
  };
  // Ctrl snaps the new point level with the one before, here along an axis. From (100, 100) to
  // (150, 110) the horizontal part is larger, so Y becomes 100; from (150, 100) to (148, 40) the
  // vertical is, so X becomes 150. The second row shows that each click looks at the key for
  // itself.
  const Case cases[] = {
      {false, false, {150, 110}, {148, 40}},
      {true, false, {150, 100}, {148, 40}},
      {true, true, {150, 100}, {150, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Ctrl2) + std::to_string(c.Ctrl3));
    Make(300, 200, 300, 200);
    v->SetVectMouseInteract({vmiAngle});
    int created = 0;
    v->OnNewObject = [&](TObject*, int32_t) { ++created; };
    Click(v, 100, 100);
    EXPECT_EQ(v->ObjectUnderConstruction(), 0);
    auto click = [&](bool ctrl, int32_t x, int32_t y) {
      if (ctrl)
        With({VK_CONTROL}, [&] { Click(v, x, y); });
      else
        Click(v, x, y);
    };
    click(c.Ctrl2, 150, 110);
    EXPECT_EQ(created, 0);
    click(c.Ctrl3, 148, 40);
    EXPECT_EQ(created, 1);
    ASSERT_EQ(v->ObjectsCount(), 1);
    const TIEVObjectRec* o = v->GetObj(0);
    EXPECT_EQ(o->Kind, iekANGLE);
    EXPECT_EQ(o->AnglePoints[0], TPoint(100, 100));
    EXPECT_EQ(o->AnglePoints[1], c.P1);
    EXPECT_EQ(o->AnglePoints[2], c.P2);
    EXPECT_EQ(RectOf(0), IEAngleBounds(o->AnglePoints));
    EXPECT_EQ(v->Selection(), std::vector<int32_t>{0});
  }
}

TEST_F(VectMouseTest, PolylinePointsAreDraggedAndInserted) {
  struct Case {
    const char* Name;
    std::vector<TPoint> Points;
    TRect Rect;  // the rectangle the polyline is given (empty: its own)
    std::function<void()> Act;
    std::vector<TPoint> Expected;
  };
  const Case cases[] = {
      {"a point dragged", {{10, 10}, {60, 40}, {110, 10}}, {}, [this] { Drag(60, 40, 60, 80); },
       {{10, 10}, {60, 80}, {110, 10}}},
      {"a click on a segment inserts", {{10, 10}, {110, 10}}, {}, [this] { Click(v, 60, 10); },
       {{10, 10}, {60, 10}, {110, 10}}},
      {"a zero-width rectangle maps the click onto the base box's edge", {{10, 10}, {110, 60}}, {50, 10, 50, 60},
       [this] { Click(v, 50, 35); }, {{10, 10}, {10, 35}, {110, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(300, 200, 300, 200);
    v->SetVectMouseInteract({vmiEditPolyline});
    const int32_t h = AddPolyline(c.Points);
    // An empty rectangle has Right 0, which stands for keeping the polyline's own bounds; a row's
    // rectangle therefore needs a Right other than 0.
    if (c.Rect.Right) {
      // Only the rectangle is changed and the base box of the points stays, so the points are now
      // scaled into the new rectangle. In the last row X has no width to scale back over: the
      // click at 50 lands on the base box's left edge, 10. Y maps 10..60 onto itself, so 35 stays
      // 35.
      TIEVObjectRec* o = v->GetObj(h);
      o->X1 = c.Rect.Left, o->Y1 = c.Rect.Top, o->X2 = c.Rect.Right, o->Y2 = c.Rect.Bottom;
    }
    v->AddSelObject(h);
    v->Update();
    Pump();
    c.Act();
    EXPECT_EQ(v->GetObj(h)->PolyPoints, c.Expected);
  }
  // Still the view of the last row: inserting a point has left the zero-width rectangle as it was.
  EXPECT_EQ(Str(RectOf(0)), "50,10,50,60");
}

TEST_F(VectMouseTest, RubberBandSelectsWhatLiesInside) {
  struct Case {
    bool Shift;
    std::vector<int32_t> Expected;
  };
  for (const Case& c : {Case{false, {2}}, Case{true, {0, 1, 2}}}) {
    SCOPED_TRACE(c.Shift);
    Make(300, 200, 300, 200);
    v->SetVectMouseInteract({vmiSelectObjects});
    AddBox(10, 10, 40, 40);
    AddBox(60, 10, 90, 40);
    AddBox(200, 100, 250, 150);
    // The band from (5, 5) to (100, 50) encloses the first two boxes entirely and stays off the
    // third.
    Drag(5, 5, 100, 50);
    EXPECT_EQ(v->Selection(), (std::vector<int32_t>{0, 1}));
    if (c.Shift)
      With({VK_SHIFT}, [&] { Drag(190, 90, 260, 160); });
    else
      Drag(190, 90, 260, 160);
    EXPECT_EQ(v->Selection(), c.Expected);
  }
}

TEST_F(VectMouseTest, PressOnASelectedObjectDefersTheSelectionToTheRelease) {
  v->SetVectMouseInteract({vmiSelectObjects});
  AddBox(10, 10, 40, 40);
  AddBox(60, 10, 90, 40);
  v->AddSelObject(0);
  v->AddSelObject(1);
  // The press leaves both boxes selected, since a drag may follow that should move the two
  // together; only the release without a move narrows the selection to the box under the mouse.
  Press(v, 20, 20);
  EXPECT_EQ(v->Selection(), (std::vector<int32_t>{0, 1}));
  Release(v, 20, 20);
  EXPECT_EQ(v->Selection(), std::vector<int32_t>{0});
  v->AddSelObject(1);
  Advance(1000);  // no double click
  Drag(20, 20, 30, 50);  // both move; the selection stays
  EXPECT_EQ(v->Selection(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Str(RectOf(0)), "20,40,50,70");
  EXPECT_EQ(Str(RectOf(1)), "70,40,100,70");
  v->SelectOnMouseDown = false;
  Advance(1000);
  Press(v, 20, 20);  // near the first box, which the release alone selects
  EXPECT_EQ(v->Selection().size(), 2u);
  Release(v, 20, 20);
  EXPECT_EQ(v->Selection(), std::vector<int32_t>{0});
}

TEST_F(VectMouseTest, MaxSelectionDistanceCountsClientPixels) {
  struct Case {
    double Zoom;
    int32_t Max;
    int32_t Found;
  };
  // The hollow box's nearest edge is 20 bitmap pixels from (30, 30). At 200 % that is 40 on the
  // client area, so a limit of 30 refuses it and 40 still takes it: the limit is inclusive, and -1
  // sets none.
  const Case cases[] = {{100, -1, 0}, {100, 10, IEV_ALL}, {100, 20, 0}, {200, 30, IEV_ALL}, {200, 40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Zoom) + " " + std::to_string(c.Max));
    Make(300, 200, 100, 100);
    AddBox(10, 10, 50, 50, bsClear);
    v->SetZoom(c.Zoom);
    v->MaxSelectionDistance = c.Max;
    double d;
    EXPECT_EQ(v->FindObjectAt(30, 30, true, d), c.Found);
    // The distance comes back in bitmap pixels at both zooms, and even when the limit leaves
    // nothing found.
    EXPECT_EQ(d, 20);
  }
}

TEST_F(VectMouseTest, CursorsShowTheGripUnderTheMouse) {
  struct Case {
    TPoint At;
    bool Ctrl;
    TCursor Cursor;  // 0: the view's own cursor
  };
  // The corner grip at (50, 50) answers from 46 to 53 and no longer at 45 or 54, so it reaches 4
  // pixels before its point and 3 after. Opposite corners share a cursor, as do opposite sides.
  // The box is hollow, so a point inside it but off the grips shows the view's own cursor.
  const Case grips[] = {{{50, 50}, false, 1786},   {{150, 100}, false, 1786}, {{150, 50}, false, 1788},
                        {{50, 100}, false, 1788},  {{50, 75}, false, 1789},   {{150, 75}, false, 1789},
                        {{100, 50}, false, 1787},  {{100, 100}, false, 1787}, {{46, 46}, false, 1786},
                        {{53, 53}, false, 1786},   {{54, 54}, false, 0},      {{45, 45}, false, 0},
                        {{100, 52}, false, 1787},  {{250, 180}, false, 0}};
  v->SetVectMouseInteract({vmiSelectObjects});
  v->AddSelObject(AddBox(50, 50, 150, 100, bsClear));
  v->Update();
  Pump();
  const TCursor own = v->RememberedCursor();
  for (const Case& c : grips) {
    SCOPED_TRACE(std::to_string(c.At.X) + "," + std::to_string(c.At.Y));
    MoveTo(v, c.At.X, c.At.Y);
    EXPECT_EQ(v->Cursor(), c.Cursor ? c.Cursor : own);
  }
  MoveTo(v, 100, 75);  // on a filled object: the move grip
  v->GetObj(0)->BrushStyle = bsSolid;
  // The cursor is worked out on a move, so the changed brush needs one more pixel of travel to
  // take effect.
  MoveTo(v, 101, 75);
  EXPECT_EQ(v->Cursor(), 1790);

  Make(300, 200, 300, 200);
  v->SetVectMouseInteract({vmiEditPolyline});
  v->AddSelObject(AddPolyline({{10, 10}, {110, 10}}));
  v->Update();
  Pump();
  // On a point the cursor is 1790, or 1792 with Ctrl, when a click would delete it. Between the
  // points it is 1791, when a click would insert one. Twenty pixels below the segment neither
  // applies.
  const Case points[] = {{{12, 11}, false, 1790}, {{11, 11}, true, 1792}, {{60, 11}, false, 1791},
                         {{60, 30}, false, 0}};
  for (const Case& c : points) {
    SCOPED_TRACE(std::to_string(c.At.X) + "," + std::to_string(c.At.Y) + (c.Ctrl ? " ctrl" : ""));
    if (c.Ctrl)
      With({VK_CONTROL}, [&] { MoveTo(v, c.At.X, c.At.Y); });
    else
      MoveTo(v, c.At.X, c.At.Y);
    EXPECT_EQ(v->Cursor(), c.Cursor ? c.Cursor : own);
  }
}

TEST_F(VectMouseTest, AllowOutsideDrawKeepsPointsOutsideTheImage) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside);
    Make(300, 200, 200, 150);  // centred: the image starts at (50, 25)
    v->SetVectMouseInteract({vmiPolyline});
    v->AllowOutsideDraw = outside;
    Click(v, 20, 20);
    DoubleClick(v, 100, 100);
    ASSERT_EQ(v->ObjectsCount(), 1);
    // Client (20, 20) less the image's start at (50, 25) is (-30, -5); without AllowOutsideDraw
    // both parts are clamped to 0.
    EXPECT_EQ(v->GetObj(0)->PolyPoints.front(), outside ? TPoint(-30, -5) : TPoint(0, 0));
  }
}

TEST_F(VectMouseTest, DragPastTheEdgeScrollsTheView) {
  Make(300, 200, 900, 600);
  v->SetVectMouseInteract({vmiSelectObjects});
  AddBox(10, 10, 50, 50);
  Press(v, 30, 30);
  // At 200 the mouse is still within the 300 wide client area, so the box moves and the view
  // stays; at 340 it is past the edge and the view follows.
  MoveTo(v, 200, 30);
  EXPECT_EQ(v->ViewX(), 0);
  MoveTo(v, 340, 30);
  EXPECT_GT(v->ViewX(), 0);
  // The grab point was 30 in the bitmap, and the mouse now counts as being on the last shown
  // column; the box should have moved by the difference.
  Release(v, 340, 30);
  // The box stays under the mouse: its left edge moved with the view.
  EXPECT_NEAR(v->GetObj(0)->X1, 10 + v->ScreenToBitmapX(v->CentreOffsetX() + v->ShownWidth() - 1) - 30, 1);
}

TEST_F(VectMouseTest, ObjectMoveResizeMayChangeTheOffsets) {
  v->SetVectMouseInteract({vmiSelectObjects});
  AddBox(10, 10, 50, 50);
  std::vector<int32_t> grips;
  // The offsets come by reference, and what the handler leaves in them is what gets applied: with
  // DX at 0 the drag of 30, 20 only moves the box down by 20.
  v->OnObjectMoveResize = [&](TObject*, int32_t, int32_t Grip, int32_t& DX, int32_t&) {
    grips.push_back(Grip);
    DX = 0;
  };
  Drag(30, 30, 60, 50);
  EXPECT_EQ(Str(RectOf(0)), "10,30,50,70");
  EXPECT_EQ(grips, (std::vector<int32_t>{3, 3}));
}

// Each kind's distance against the pixels its drawing sets: the nearest
// drawn pixel (brute force) lies within the pen's half width and a pixel
// and a half of the computed distance, and the inside of a solid shape is 0.
TEST_F(VectMouseTest, HitDistancesFollowTheDrawnOutline) {
  struct Case {
    const char* Name;
    TIEVObjectKind Kind;
    TBrushStyle Brush;
    int32_t Pen;
    std::vector<TPoint> Poly;
  };
  const Case cases[] = {
      {"line", iekLINE, bsClear, 1, {}},        {"thick line", iekLINE, bsClear, 7, {}},
      {"hollow box", iekBOX, bsClear, 1, {}},   {"filled box", iekBOX, bsSolid, 1, {}},
      {"ellipse", iekELLIPSE, bsClear, 1, {}},  {"filled ellipse", iekELLIPSE, bsSolid, 1, {}},
      {"polyline", iekPOLYLINE, bsClear, 1, {{0, 0}, {40, 60}, {80, 10}}},
  };
  const TPoint probes[] = {{70, 70}, {30, 30}, {130, 90}, {100, 20}, {20, 110}, {150, 150}, {60, 95}, {95, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(300, 200, 200, 160);
    TIEVObjectRec* d = v->GetObj(IEV_DEFAULT);
    d->Kind = c.Kind;
    d->X1 = 20, d->Y1 = 30, d->X2 = 120, d->Y2 = 100;
    d->BrushStyle = c.Brush;
    d->BrushColor = clBlack;
    d->PenWidth = c.Pen;
    d->RulerType = 2;
    d->AnglePoints[0] = TPoint(20, 100), d->AnglePoints[1] = TPoint(70, 30), d->AnglePoints[2] = TPoint(120, 90);
    const int32_t h = v->AddNewObject();
    if (!c.Poly.empty()) {
      std::vector<TPoint> pts;
      for (TPoint p : c.Poly) pts.push_back(TPoint(p.X + 20, p.Y + 30));
      v->SetObjPolylinePoints(h, pts);
    }
    // The bitmap has the image's size, so the pixels drawn here and the probes share one
    // coordinate system.
    auto bmp = vect_fixture::WhiteImage(200, 160);
    v->DrawObjectsToBitmap(bmp.get(), false, h);
    std::vector<TPoint> ink;
    for (int32_t y = 0; y < 160; ++y) {
      const auto* row = static_cast<const uint8_t*>(bmp->Scanline(y));
      for (int32_t x = 0; x < 200; ++x)
        if (row[x * 3] < 128 && row[x * 3 + 1] < 128 && row[x * 3 + 2] < 128) ink.push_back(TPoint(x, y));
    }
    ASSERT_FALSE(ink.empty());
    for (TPoint p : probes) {
      SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
      double brute = 1e9;
      for (TPoint q : ink) brute = std::min(brute, std::hypot(double(p.X - q.X), double(p.Y - q.Y)));
      const double dist = v->DistanceToObj(h, p.X, p.Y);
      // A line gets no allowance for its pen, not even at width 7, so its distance must already
      // count from the drawn edge. For the other kinds half the pen is added: 1.5 + 0.5 = 2 at
      // width 1.
      EXPECT_NEAR(dist, brute, 1.5 + (c.Kind == iekLINE ? 0 : c.Pen / 2.0));
    }
  }
}

// Rulers and angles draw ticks, labels and arcs beside their lines: their
// distance is the one to the lines alone, and a picture, text or memo is hit
// on its whole inside.
TEST_F(VectMouseTest, HitDistancesOfRulersAnglesAndBoxes) {
  struct Case {
    TIEVObjectKind Kind;
    TPoint At;
    double Distance;
  };
  // The rectangle spans 20..120 by 30..100. The angle's vertex is (70, 30), so (70, 20) is 10
  // above it, and (120, 100) is 10 below its end at (120, 90). The arc's vertical radius is 35,
  // and its sampled outline passes 34 from the centre. Kinds 12 and 255, like kind 0, give -1.
  const Case cases[] = {
      {iekRULER, {70, 30}, IEDistPointToSegment(70, 30, 20, 30, 120, 100)},
      {iekANGLE, {70, 20}, 10},  // above the vertex
      {iekANGLE, {120, 100}, 10},
      {iekARC, {70, 65}, 34},  // the centre: arcs are hit on their (sampled) outline only
      {iekBITMAP, {70, 65}, 0}, {iekTEXT, {70, 65}, 0}, {iekMEMO, {70, 65}, 0}, {iekBITMAP, {70, 20}, 10},
      {iekNONE, {5, 5}, -1}, {12, {5, 5}, -1}, {255, {5, 5}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + " at " + std::to_string(c.At.X) + "," + std::to_string(c.At.Y));
    Make(300, 200, 200, 160);
    TIEVObjectRec* d = v->GetObj(IEV_DEFAULT);
    d->Kind = c.Kind;
    d->X1 = 20, d->Y1 = 30, d->X2 = 120, d->Y2 = 100;
    d->AnglePoints[0] = TPoint(20, 100), d->AnglePoints[1] = TPoint(70, 30), d->AnglePoints[2] = TPoint(120, 90);
    const int32_t h = v->AddNewObject();
    EXPECT_NEAR(v->DistanceToObj(h, c.At.X, c.At.Y), c.Distance, 1e-9);
  }
}

// Creating or selecting with the vector mouse clears the base view's modes;
// the base view's modes keep only the measuring items and drag-only.
TEST_F(VectMouseTest, VectorAndBaseModesExcludeEachOther) {
  struct Case {
    TIEMouseInteract Base;
    TIEVMouseInteract Vect;
    bool VectLast;
    TIEMouseInteract BaseAfter;
    TIEVMouseInteract VectAfter;
  };
  // VectLast says which set is assigned second, and that one prevails. Creating and selecting
  // items clear the base modes and are cleared by them; measuring items and vmiCreateByDragOnly
  // live beside a base mode. In the last row the empty base set removes nothing.
  const Case cases[] = {
      {{miZoom}, {vmiBox}, true, {}, {vmiBox}},
      {{miSelectLasso}, {vmiSelectObjects}, true, {}, {vmiSelectObjects}},
      {{miSelectLasso}, {vmiMeasureArea, vmiCreateByDragOnly}, true, {miSelectLasso},
       {vmiMeasureArea, vmiCreateByDragOnly}},
      {{miSelect}, {vmiBox, vmiMeasurePerimeter, vmiCreateByDragOnly}, false, {miSelect},
       {vmiMeasurePerimeter, vmiCreateByDragOnly}},
      {{}, {vmiBox}, false, {}, {vmiBox}},
  };
  // One view serves all rows: each row assigns both sets, so what the previous row left is
  // overwritten.
  for (const Case& c : cases) {
    if (c.VectLast) {
      v->SetMouseInteract(c.Base);
      v->SetVectMouseInteract(c.Vect);
    } else {
      v->SetVectMouseInteract(c.Vect);
      v->SetMouseInteract(c.Base);
    }
    EXPECT_EQ(v->GetMouseInteract(), c.BaseAfter);
    EXPECT_EQ(v->VectMouseInteract(), c.VectAfter);
  }
}

using vect_fixture::TagsIn;

// With a limit of 1 the own list keeps the state before the last changing
// action: a polyline or an angle over several clicks is one action, and a
// click changing nothing keeps the entry that was there.
TEST_F(VectMouseTest, UndoByMouseKeepsTheStateBeforeTheLastChange) {
  struct Case {
    const char* Name;
    std::function<void()> Act;
    std::vector<int32_t> Entry;  // tags of the newest entry (none: empty list)
    int32_t Saves;               // OnSaveUndo calls
  };
  auto box = [this](int32_t tag, int32_t x) {
    v->SetVectMouseInteract({vmiBox});
    v->GetObj(IEV_DEFAULT)->Tag = tag;
    // The pause keeps this press from joining the previous one as a double click.
    Advance(1000);
    Drag(x, 10, x + 20, 30);
  };
  // Entry lists what existed before the last change. After boxes 1, 2 and 3 the limit of 1 leaves
  // the state before box 3: the first object, 7, and the boxes 1 and 2. Saves counts all three,
  // since entries pushed out were saved too.
  const Case cases[] = {
      {"a polyline over several clicks",
       [&] {
         v->SetVectMouseInteract({vmiPolyline});
         v->GetObj(IEV_DEFAULT)->Tag = 8;
         Click(v, 10, 100);
         Click(v, 60, 140);
         Click(v, 90, 100);
         DoubleClick(v, 120, 150);
       },
       {7}, 1},
      {"an angle by three clicks",
       [&] {
         v->SetVectMouseInteract({vmiAngle});
         v->GetObj(IEV_DEFAULT)->Tag = 9;
         Click(v, 10, 100);
         Click(v, 60, 140);
         Click(v, 90, 100);
       },
       {7}, 1},
      {"a click changing nothing after a change",
       [&] {
         box(1, 100);
         v->SetVectMouseInteract({vmiSelectObjects});
         Advance(1000);
         Click(v, 250, 150);  // nothing there
       },
       {7}, 1},
      {"three changing actions",
       [&] {
         box(1, 100);
         box(2, 140);
         box(3, 180);
       },
       {7, 1, 2}, 3},
      {"a click changing nothing alone", [&] {
         v->SetVectMouseInteract({vmiSelectObjects});
         Click(v, 250, 150);
       },
       {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(300, 200, 300, 200);
    v->ObjAutoUndo = true;
    int saves = 0;
    v->OnSaveUndo = [&](TObject*, TIEUndoSource) { ++saves; };
    // Added by code and not by the mouse, this object makes no undo entry; the last row relies on
    // that by expecting no saves.
    AddBox(250, 10, 290, 20);
    v->GetObj(0)->Tag = 7;
    c.Act();
    ASSERT_EQ(v->ObjUndoCount(), c.Entry.empty() ? 0 : 1);
    if (!c.Entry.empty()) {
      EXPECT_EQ(TagsIn(v->ObjUndoEntry(0)), c.Entry);
    }
    EXPECT_EQ(saves, c.Saves);
  }
}

TEST_F(VectMouseTest, SharedUndoEntriesAreUndoneByTheProcessingComponent) {
  v->ObjAutoUndo = true;
  v->ObjUndoMode = ieumShared;
  TPictorProc* proc = v->GetProc();
  proc->UndoLimit = 5;
  v->SetVectMouseInteract({vmiBox});
  Drag(10, 10, 40, 40);
  v->SetVectMouseInteract({vmiSelectObjects});
  Advance(1000);
  Click(v, 250, 150);  // changes nothing: its entry goes again
  Advance(1000);
  Drag(10, 15, 50, 55);  // takes the hollow box by its edge and moves it
  // One entry for creating the box and one for moving it by 40, 40; the click between them left
  // none.
  EXPECT_EQ(proc->UndoCount(), 2);
  EXPECT_EQ(Str(RectOf(0)), "50,50,80,80");
  proc->Undo();
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(Str(RectOf(0)), "10,10,40,40");
  // Undo has kept the entries on the stack, so index 1 still reaches the older one, the state
  // before the box was drawn.
  proc->UndoAt(1);
  EXPECT_EQ(v->ObjectsCount(), 0);
}

// On the processing component's stack the clicks that continue a polyline
// neither save nor drop: with its limit 1 the entry before the polyline stays.
TEST_F(VectMouseTest, SharedUndoKeepsTheEntryBeforeAPolyline) {
  v->ObjAutoUndo = true;
  v->ObjUndoMode = ieumShared;
  TPictorProc* proc = v->GetProc();
  proc->UndoLimit = 1;
  AddBox(250, 10, 290, 20);
  v->SetVectMouseInteract({vmiPolyline});
  Click(v, 10, 100);
  Advance(1000);
  Click(v, 60, 140);
  DoubleClick(v, 90, 100);
  ASSERT_EQ(v->ObjectsCount(), 2);
  EXPECT_EQ(proc->UndoCount(), 1);
  // The entry must hold the lone box. Had a later click saved again, the limit of 1 would have
  // pushed that entry out for one that already has the polyline, and two objects would remain.
  proc->Undo();
  EXPECT_EQ(v->ObjectsCount(), 1);
}

// A drag-length drag at 100 % with MeasureScale 2 over 100 client pixels:
// one pixel is added on each axis, sqrt(202^2 + 2^2).
TEST_F(VectMouseTest, DragLengthHintMeasuresAndRestoresTheScreen) {
  v->SetMeasureScale(2);
  v->SetVectMouseInteract({vmiDragLength});
  std::vector<std::string> texts;
  double ended = -1;
  v->OnMeasureHint = [&](TObject*, std::string& Text, double) {
    texts.push_back(Text);
    Text = "changed";
  };
  v->OnDragLenEnd = [&](TObject*, double Value) { ended = Value; };
  Pump();
  const std::vector<uint32_t> before = Grab();
  Press(v, 10, 50);
  MoveTo(v, 110, 50);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "202.01 pixels");
  EXPECT_NEAR(v->LastMeasure(), std::sqrt(202.0 * 202 + 4), 1e-9);
  const std::vector<uint32_t> shown = Grab();
  // Hiding the hint while the button is down takes away the hint only; the rubber line stays, and
  // the loop below tells the two apart.
  v->HideMeasureHint();
  const std::vector<uint32_t> hidden = Grab();
  // Only the rubber line is left: row 50 from x = 10 on.
  const int32_t w = GrabWidth();
  ASSERT_EQ(hidden.size(), before.size());
  int32_t diffs = 0, offLine = 0, underHint = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    // Both counters belong to the condition through the comma, so only changed pixels are tested
    // for their row; i / w is that row.
    if (hidden[i] != before[i]) ++diffs, offLine += int32_t(i / size_t(w)) != 50;
    if (shown[i] != hidden[i]) ++underHint;
  }
  EXPECT_GT(underHint, 100);
  EXPECT_EQ(offLine, 0);
  // The line from 10 to 110 changes 100 pixels, one end being left out, although the measured
  // length counts 101.
  EXPECT_EQ(diffs, 100);
  v->ShowMeasureHint(IEV_MAXSTART, IEV_MAXSTART);
  EXPECT_EQ(Grab(), shown);
  Release(v, 110, 50);
  EXPECT_NEAR(ended, std::sqrt(202.0 * 202 + 4), 1e-9);
  EXPECT_EQ(v->ObjectsCount(), 0);
  EXPECT_FALSE(v->MeasureHintShown());
}

TEST_F(VectMouseTest, AreaAndPerimeterHintsFollowALassoSelection) {
  struct Case {
    TIEVMouseInteractItems Item;
    double Value;
    const char* Unit;
  };
  // The lasso runs round three sides of a 100 x 80 rectangle and the closing side counts as well:
  // 100 * 80 = 8000, and 2 * (100 + 80) = 360.
  const Case cases[] = {{vmiMeasureArea, 100 * 80, " pixels\xC2\xB2"}, {vmiMeasurePerimeter, 360, " pixels"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Unit);
    Make(300, 200, 300, 200);
    v->SetMouseInteract({miSelectLasso});
    v->SetVectMouseInteract({c.Item});
    std::string text;
    v->OnMeasureHint = [&](TObject*, std::string& Text, double) { text = Text; };
    Press(v, 20, 20);
    for (TPoint p : {TPoint(120, 20), TPoint(120, 100), TPoint(20, 100)}) MoveTo(v, p.X, p.Y);
    Release(v, 20, 100);
    EXPECT_NEAR(v->LastMeasure(), c.Value, 1e-9);
    EXPECT_EQ(text, v->MeasureText(c.Value) + c.Unit);
  }
}

// Rubber shapes invert what is under them; drawn twice they leave the
// screen exactly as it was.
TEST_F(VectMouseTest, RubberShapesRestoreTheScreen) {
  struct Case {
    TIEVMouseInteractItems Item;
    int32_t MinInverted;
  };
  // The minimums lie a little under the outline's length: the box from (10, 10) to (60, 40) has
  // about 2 * (50 + 30) = 160 pixels against 140.
  for (const Case& c : {Case{vmiLine, 40}, Case{vmiBox, 140}, Case{vmiEllipse, 100}}) {
    SCOPED_TRACE(int(c.Item));
    Make(300, 200, 300, 200);
    v->SetVectMouseInteract({c.Item});
    Pump();
    const std::vector<uint32_t> before = Grab();
    Press(v, 10, 10);
    MoveTo(v, 60, 40);
    const std::vector<uint32_t> shown = Grab();
    int32_t inverted = 0;
    for (size_t i = 0; i < before.size(); ++i)
      if (shown[i] != before[i]) {
        ++inverted;
        EXPECT_EQ(shown[i] & 0xFFFFFF, ~before[i] & 0xFFFFFF);
      }
    EXPECT_GE(inverted, c.MinInverted);
    // The shape is drawn again with the button still down, since the same ends are needed to
    // invert exactly the same pixels back.
    if (c.Item == vmiLine)
      v->XorLine();
    else if (c.Item == vmiBox)
      v->XorRect();
    else
      v->XorEllipse();
    EXPECT_EQ(Grab(), before);
  }
}

}  // namespace vect_mouse_test
