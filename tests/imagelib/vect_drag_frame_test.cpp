// Dragging the selection repaints only around what moved: every frame of a
// drag must hold the pixels a full repaint of the same state gives. Also the
// grips drawn from a picture, and a size change ending an interaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/vect/ievect.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace vect_drag_frame_test {

class VectMouseDragFrameTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(800, 600);
    v = new TPictorVect(form);
    v->SetBorderStyle(bsNone);
    v->SetScrollBars(ssNone);
    v->SetBounds(0, 0, 320, 240);
    v->SetParent(form);
    // A pattern, so that a stale area of the image shows.
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(400, 300, ie24RGB);
    for (int32_t y = 0; y < 300; ++y) {
      auto* row = static_cast<uint8_t*>(b->Scanline(y));
      for (int32_t x = 0; x < 400; ++x) {
        row[x * 3] = uint8_t(x * 5 + y);
        row[x * 3 + 1] = uint8_t(y * 3);
        row[x * 3 + 2] = uint8_t((x ^ y) * 7);
      }
    }
    v->Update();
    Pump();
  }
  int32_t Add(TIEVObjectKind Kind, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Pen, TColor Brush,
              TBrushStyle Style = bsSolid, int32_t Width = 1) {
    const int32_t h = v->AddNewObject();
    v->SetObjKind(h, Kind);
    v->SetObjRect(h, TRect(X1, Y1, X2, Y2));
    v->SetObjPenColor(h, Pen);
    v->SetObjBrushColor(h, Brush);
    v->SetObjBrushStyle(h, Style);
    v->SetObjPenWidth(h, Width);
    return h;
  }
  // The back buffer's pixels.
  std::vector<uint8_t> Back() {
    TIEBitmap* b = v->BackBuffer();
    std::vector<uint8_t> px;
    for (int32_t y = 0; y < b->Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
      px.insert(px.end(), row, row + size_t(b->Width()) * 3);
    }
    return px;
  }
  // The back buffer as a repaint of everything gives it now.
  std::vector<uint8_t> FullRepaint() {
    const bool dragging = v->DraggingObjects;
    v->DraggingObjects = false;
    v->Update();
    Pump();
    v->DraggingObjects = dragging;
    return Back();
  }
  // The first differing pixel of two back buffers, or "".
  std::string FirstDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    if (A.size() != B.size()) return "sizes differ";
    const int32_t w = v->BackBuffer()->Width();
    for (size_t i = 0; i < A.size(); ++i)
      if (A[i] != B[i]) {
        const size_t p = i / 3;
        return "pixel (" + std::to_string(int64_t(p) % w) + ", " + std::to_string(int64_t(p) / w) + ")";
      }
    return "";
  }
  int32_t ClientX(int32_t X) { return v->BitmapToScreenX(X); }
  int32_t ClientY(int32_t Y) { return v->BitmapToScreenY(Y); }
  TForm* form = nullptr;
  TPictorVect* v = nullptr;
};

// A scene where the selection lies between other objects in the drawing
// order and overlaps objects below and above it, some of which write their
// pixels past the canvas.
TEST_F(VectMouseDragFrameTest, EveryDragFrameEqualsAFullRepaint) {
  struct Case {
    const char* Name;
    std::function<void()> Scene;      // adds objects and selects some
    std::function<TPoint()> Press;    // client point of the press
    std::vector<TPoint> Moves;        // client offsets from the press
    std::vector<WORD> Keys;           // held through the drag
    std::function<void(int32_t)> Mid;  // after each checked move
  };
  auto boxesAndOthers = [this] {
    Add(iekBOX, 20, 20, 140, 120, 0x0000FF, 0x00FF00);                // below
    const int32_t s1 = Add(iekBOX, 60, 60, 120, 110, 0x000000, 0xFF0000, bsSolid, 3);
    Add(iekBOX, 10, 60, 52, 110, 0x0080FF, 0, bsClear, 12);          // above: only its pen reaches the first
    Add(iekELLIPSE, 100, 40, 220, 160, 0x00FFFF, 0x800080);           // above, overlapping
    const int32_t line = Add(iekLINE, 10, 200, 300, 90, 0xFF00FF, 0, bsClear, 4);
    v->SetObjEndShape(line, 2);
    const int32_t s2 = Add(iekBOX, 200, 180, 260, 230, 0x202020, 0x00C0C0, bsClear, 2);
    Add(iekARC, 180, 150, 300, 270, 0x4080FF, 0, bsClear, 5);          // above the second
    Add(iekBOX, 240, 30, 330, 90, 0x000000, 0x404040, bsDiagCross);   // far away
    v->AddSelObject(s1);
    v->AddSelObject(s2);
  };
  auto picturesAndHighlights = [this] {
    const int32_t s = Add(iekELLIPSE, 50, 50, 150, 130, 0x000000, 0xFFFF00, bsSolid, 2);
    const int32_t pic = Add(iekBITMAP, 120, 80, 200, 150, 0, 0);      // above: writes past the canvas
    TIEBitmap p;
    p.Allocate(8, 6, ie24RGB);
    p.Fill(TColor(0x3366CC));
    v->SetObjBitmap(pic, &p);
    const int32_t hl = Add(iekBOX, 150, 40, 260, 200, 0, 0x00FFFF);   // a highlighter above both
    v->SetObjBoxHighlight(hl, true);
    Add(iekBOX, 255, 190, 330, 260, 0xFF0000, 0x00FF00);              // meets the highlighter only
    v->AddSelObject(s);
  };
  auto smallPicture = [this] {
    const int32_t s = Add(iekBOX, 40, 40, 80, 70, 0x000000, 0x00FF00);
    const int32_t pic = Add(iekBITMAP, 70, 60, 100, 90, 0, 0);        // above, over the selection
    TIEBitmap p;
    p.Allocate(5, 4, ie24RGB);
    p.Fill(TColor(0xCC6633));
    v->SetObjBitmap(pic, &p);
    Add(iekBOX, 95, 85, 140, 120, 0x0000C0, 0, bsClear, 3);           // meets the picture only
    Add(iekELLIPSE, 120, 100, 170, 150, 0x000000, 0xC0C0C0);           // over that box, further out
    v->AddSelObject(s);
  };
  auto withMemo = [this] {
    const int32_t s = Add(iekBOX, 50, 50, 150, 130, 0x000000, 0xFFFF00);
    const int32_t m = Add(iekMEMO, 100, 100, 240, 180, 0x000080, 0xE0E0E0);
    v->SetObjText(m, "A memo over the box");
    v->AddSelObject(s);
  };
  auto polylineLeavingItsBase = [this] {
    const int32_t s = Add(iekBOX, 40, 40, 100, 90, 0x000000, 0x00FF00);
    const int32_t line = Add(iekPOLYLINE, 0, 0, 1, 1, 0xFF00FF, 0, bsClear, 3);  // above the selection
    v->SetObjPolylinePoints(line, {{200, 30}, {230, 60}});
    // A point outside the base box: the line runs back across the
    // selection's path, far outside its rectangle.
    v->GetObj(line)->PolyPoints.push_back(TPoint(60, 60));
    v->AddSelObject(s);
  };
  const Case cases[] = {
      {"two boxes moved between objects below and above", boxesAndOthers,
       [this] { return TPoint(ClientX(90), ClientY(85)); },
       {{3, 2}, {9, 5}, {20, 14}, {41, 20}, {60, -10}, {30, -25}, {-12, -30}}, {}, nullptr},
      {"a corner dragged with Alt", boxesAndOthers, [this] { return TPoint(ClientX(120), ClientY(110)); },
       {{4, 3}, {15, 7}, {30, 25}, {-20, -10}, {-50, -40}}, {VK_MENU}, nullptr},
      {"a box moved out of the view", boxesAndOthers, [this] { return TPoint(ClientX(90), ClientY(85)); },
       {{40, 30}, {120, 80}, {190, 120}, {230, 150}, {100, 40}}, {}, nullptr},
      {"pictures and highlighters over the path", picturesAndHighlights,
       [this] { return TPoint(ClientX(100), ClientY(90)); },
       {{5, 5}, {30, 10}, {60, 20}, {80, 40}, {40, 60}}, {}, nullptr},
      {"a small picture over the selection", smallPicture, [this] { return TPoint(ClientX(50), ClientY(50)); },
       {{4, 3}, {10, 6}, {16, 4}, {-8, 12}}, {}, nullptr},
      {"a polyline above the selection, leaving its base box", polylineLeavingItsBase,
       [this] { return TPoint(ClientX(70), ClientY(50)); }, {{6, 4}, {20, 15}, {45, 30}}, {}, nullptr},
      {"a memo above the selection", withMemo, [this] { return TPoint(ClientX(70), ClientY(70)); },
       {{6, 2}, {20, 20}, {45, 35}}, {}, nullptr},
      {"an object below changed in the middle of the drag", boxesAndOthers,
       [this] { return TPoint(ClientX(90), ClientY(85)); }, {{3, 2}, {9, 5}, {20, 14}, {41, 20}, {30, 5}}, {},
       [this](int32_t Step) { v->SetObjBrushColor(0, Step % 2 ? TColor(0x8080FF) : TColor(0x20A020)); }},
      {"the view scrolled between a move and its paint", boxesAndOthers,
       [this] { return TPoint(ClientX(90), ClientY(85)); }, {{3, 2}, {9, 5}, {20, 14}, {41, 20}}, {},
       [this](int32_t Step) {
         v->MouseMove(TShiftState{ssLeft}, ClientX(90) + 45 + Step, ClientY(85) + 22);
         v->SetViewXY(v->ViewX() + 7, v->ViewY() + 5);
       }},
  };
  for (double zoom : {100.0, 60.0, 175.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(int(zoom)) + " %");
      v->RemoveAllObjects();
      v->SetZoom(zoom);
      v->SetViewXY(0, 0);
      v->SetVectMouseInteract({vmiSelectObjects});
      v->SelectOnMouseDown = false;
      c.Scene();
      v->Update();
      Pump();
      const TPoint p = c.Press();
      for (WORD k : c.Keys) InputKey(k, true);
      // Far enough in time from the last case's press not to double-click.
      Advance(1000);
      Press(v, p.X, p.Y);
      int32_t step = 0;
      for (const TPoint& d : c.Moves) {
        // Two moves between checks: the check's full repaint starts the
        // kept frame again, and the second move paints from it.
        MoveTo(v, p.X + d.X / 2, p.Y + d.Y / 2);
        MoveTo(v, p.X + d.X, p.Y + d.Y);
        ASSERT_TRUE(v->DraggingObjects) << "the press took no grip";
        const std::vector<uint8_t> frame = Back();
        ASSERT_EQ(FirstDifference(frame, FullRepaint()), "") << "after move " << step;
        if (c.Mid) {
          // One move keeps a frame again, the change, then a move painted
          // after it.
          MoveTo(v, p.X + d.X + 1, p.Y + d.Y);
          c.Mid(step);
          MoveTo(v, p.X + d.X + 2, p.Y + d.Y);
          const std::vector<uint8_t> after = Back();
          ASSERT_EQ(FirstDifference(after, FullRepaint()), "") << "after the change at move " << step;
        }
        ++step;
      }
      Release(v, p.X + c.Moves.back().X, p.Y + c.Moves.back().Y);
      for (WORD k : c.Keys) InputKey(k, false);
      Pump();
      EXPECT_EQ(FirstDifference(Back(), FullRepaint()), "") << "after the release";
    }
  }
}

// A picture as grip: drawn centred on each grip point, and GripSize becomes
// half its larger side (which the hit test of the grips follows).
TEST_F(VectMouseDragFrameTest, GripImageIsDrawnCentredAndSetsTheGripSize) {
  struct Case {
    int32_t W, H, Size;
  };
  const Case cases[] = {{10, 6, 5}, {7, 9, 4}, {3, 2, 1}};
  const TColor ink = TColor(0x00A5FF);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    v->RemoveAllObjects();
    v->GripSize = 4;
    TPicture pic;
    pic.Bitmap()->SetPixelFormat(pf24bit);
    pic.Bitmap()->SetWidth(c.W);
    pic.Bitmap()->SetHeight(c.H);
    pic.Bitmap()->Canvas()->Brush()->SetColor(ink);
    pic.Bitmap()->Canvas()->FillRect(TRect(0, 0, c.W, c.H));
    v->SetGripImage(&pic);
    EXPECT_EQ(v->GripSize, c.Size);
    const int32_t h = Add(iekBOX, 40, 40, 140, 100, 0x000000, 0xFFFFFF);
    v->AddSelObject(h);
    v->Update();
    Pump();
    TIEBitmap* b = v->BackBuffer();
    auto at = [b](int32_t x, int32_t y) {
      const auto* p = static_cast<const uint8_t*>(b->Scanline(y)) + x * 3;
      return TColor(p[0] << 16 | p[1] << 8 | p[2]);
    };
    // Grip 2 sits on the box's far corner, grip 8 on its top middle.
    for (const TPoint g : {TPoint(ClientX(140), ClientY(100)), TPoint((ClientX(40) + ClientX(140)) / 2, ClientY(40))}) {
      const int32_t left = g.X - c.W / 2, top = g.Y - c.H / 2;
      for (int32_t y = top - 1; y <= top + c.H; ++y)
        for (int32_t x = left - 1; x <= left + c.W; ++x) {
          const bool inside = x >= left && x < left + c.W && y >= top && y < top + c.H;
          EXPECT_EQ(at(x, y) == ink, inside) << "at " << x << ", " << y << " of the grip at " << g.X << ", " << g.Y;
        }
    }
    int32_t grip = 0;
    const int32_t gx = ClientX(140), gy = ClientY(100);
    v->GripAt(gx + c.Size - 1, gy, grip);
    EXPECT_EQ(grip, 2);
    v->GripAt(gx + c.Size, gy, grip);
    EXPECT_NE(grip, 2);
  }
  // An empty picture draws the squares again and leaves the size.
  TPicture none;
  v->GripSize = 3;
  v->SetGripImage(&none);
  EXPECT_EQ(v->GripSize, 3);
}

// The copy a drag frame keeps outlives its drag: a drag in a smaller view,
// then one in a larger view, each paints what a full repaint paints.
TEST_F(VectMouseDragFrameTest, DragsBeforeAndAfterTheViewGrowsEqualAFullRepaint) {
  const int32_t box = Add(iekBOX, 40, 40, 100, 90, 0x000000, 0x00FF00, bsSolid, 2);
  Add(iekELLIPSE, 60, 20, 200, 160, 0x0000FF, 0, bsClear, 3);
  v->SetVectMouseInteract({vmiSelectObjects});
  v->SelectOnMouseDown = false;
  v->AddSelObject(box);
  for (auto [w, h] : {std::pair{200, 150}, {320, 240}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    v->SetBounds(0, 0, w, h);
    v->Update();
    Pump();
    Advance(1000);
    const TPoint p(ClientX(70), ClientY(60));
    Press(v, p.X, p.Y);
    MoveTo(v, p.X + 5, p.Y + 3);
    MoveTo(v, p.X + 20, p.Y + 12);
    ASSERT_TRUE(v->DraggingObjects);
    const std::vector<uint8_t> frame = Back();
    ASSERT_EQ(FirstDifference(frame, FullRepaint()), "");
    Release(v, p.X + 20, p.Y + 12);
    Pump();
  }
}

// A change of the view's size ends whatever the mouse was doing: a drag
// moves nothing more, a rubber box creates nothing, a polyline stops growing.
TEST_F(VectMouseDragFrameTest, SizeChangeCancelsTheInteraction) {
  struct Case {
    const char* Name;
    TIEVMouseInteract Mode;
    std::function<void()> Check;
  };
  int32_t box = -1;
  const Case cases[] = {
      {"moving a selected box", {vmiSelectObjects},
       [&] {
         EXPECT_EQ(v->GetObj(box)->X1, 40 + 10);
         EXPECT_EQ(v->ObjectsCount(), 1);
       }},
      {"drawing a box", {vmiBox}, [&] { EXPECT_EQ(v->ObjectsCount(), 1); }},
      {"drawing a polyline", {vmiPolyline},
       [&] {
         ASSERT_EQ(v->ObjectsCount(), 2);
         EXPECT_EQ(v->GetObj(1)->PolyCount(), 2);
         EXPECT_EQ(v->ObjectUnderConstruction(), -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    v->RemoveAllObjects();
    v->SetBounds(0, 0, 320, 240);
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    box = Add(iekBOX, 40, 40, 100, 90, 0, 0xFFFFFF);
    v->SetVectMouseInteract(c.Mode);
    v->UnSelAllObjects();
    if (c.Mode.Contains(vmiSelectObjects)) v->AddSelObject(box);
    Pump();
    Press(v, 70, 60);
    MoveTo(v, 80, 60);
    v->SetBounds(0, 0, 300, 230);
    Pump();
    MoveTo(v, 120, 100);
    MoveTo(v, 150, 130);
    Release(v, 150, 130);
    c.Check();
  }
}

}  // namespace vect_drag_frame_test
