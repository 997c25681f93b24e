// The image view: construction, coordinates, zoom, origin, scroll bars, the
// wheel, Update batching, messages and the back buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace pictorview_test_cpp {

// Each test gets a fresh borderless form. The views are made with that form as owner, so those a
// test does not delete go with it.
class PictorViewTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(800, 600);
  }
  // A view whose client area is W x H (no edge), holding a W0 x H0 image.
  TPictorView* MakeView(int32_t W, int32_t H, int32_t W0, int32_t H0, uint32_t seed = 1) {
    auto* v = new TPictorView(form);
    // Without a border the client area equals the bounds, so the offsets and sizes expected in the
    // tests follow from W and H directly. Scroll bars, where shown, still take their part.
    v->SetBorderStyle(bsNone);
    v->SetBounds(0, 0, W, H);
    v->SetParent(form);
    Fill(v, W0, H0, seed);
    return v;
  }
  void Fill(TPictorView* v, int32_t W0, int32_t H0, uint32_t seed) {
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(W0, H0, ie24RGB);
    // The pixels depend only on the seed and the size, so two views made alike hold the same
    // image. Just the W0 * 3 bytes of pixels in a row are written, not any padding after them.
    TestRng rng(seed);
    for (int y = 0; y < H0; ++y) {
      auto* p = static_cast<uint8_t*>(b->Scanline(y));
      for (int i = 0; i < W0 * 3; ++i) p[i] = rng.Byte();
    }
    // Writing straight into the bitmap does not tell the view, so it has to be asked to work out
    // its sizes again.
    v->Update();
  }
  TForm* form = nullptr;
};

// Reference mappings of one axis, per coordinate, from the tables' rules.
struct AxisRef {
  // Offset is the centring margin and Left the first bitmap coordinate shown. Inv is 100 / Zoom,
  // the bitmap pixels to one zoomed pixel. The fields are filled by position in the test below, so
  // their order matters.
  int32_t Image, Zoomed, VisibleZoomed, Offset, Left;
  double Zoom, Factor, Inv;
  // The bitmap coordinate a zoomed coordinate s shows through the table.
  int32_t TableS2B(int32_t s) const {
    // When enlarging, each zoomed pixel looks up its source: at 300 %, 0 to 2 give 0 and 3 to 5
    // give 1. The result is held to the last pixel, and to 0 for an empty image.
    if (Zoom > 100) return std::min(Trunc(s * Inv), std::max(Image - 1, 0));
    // When shrinking, the table is filled from the bitmap side. Several bitmap pixels may land on
    // one zoomed pixel, and the first one counts: at 50 %, 0 and 1 both land on 0, which shows 0,
    // and zoomed pixel 1 shows 2.
    const int32_t k = Trunc((Zoomed + VisibleZoomed + 1) * Inv) + 1;
    for (int32_t b = 0; b < k; ++b)
      if (Trunc(b * Factor) == s) return std::min(b, std::max(Image - 1, 0));
    return 0;  // not reached by the filling
  }
  int32_t TableB2S(int32_t b) const {
    if (Zoom > 100) {
      // Finds the first zoomed pixel that shows b, at 300 % 30 for b = 10. Inv is below 1 here, so
      // no bitmap pixel is skipped and the search ends for any b from 0 up; a negative b must not
      // be passed.
      for (int32_t s = 0;; ++s)
        if (Trunc(s * Inv) == b) return s;
    }
    return Trunc(b * Factor);
  }
  int32_t Align(int32_t i) const {
    // Moves an origin back to the first zoomed pixel of the bitmap pixel under it, at 300 % from
    // 31 to 30. Negative values become 0, and those past the zoomed image stay as they are.
    if (i < 0) i = 0;
    if (i < Zoomed) return TableB2S(TableS2B(i));
    return i;
  }
  int32_t ScreenToBitmap(int32_t x, int32_t view) const {
    const int32_t d = x - Offset;
    // Inside the visible image the table decides. Outside, the position is extended in a straight
    // line from Left, so with a margin of 100 at 100 %, x = 99 gives -1 and not a value held to
    // the edge.
    if (d >= 0 && d < VisibleZoomed) return TableS2B(Align(view) + d);
    return Trunc(d * Inv + Left);
  }
  int32_t BitmapToScreen(int32_t x, int32_t view) const {
    const int32_t d = x - Left;
    if (d >= 0 && d < Trunc(VisibleZoomed * Inv)) {
      // The aligned origin may lie a little to the right of Left, and pos is that distance in
      // bitmap pixels, kept from going negative so that the table search gets a valid value.
      const int32_t pos = std::max(0, TableS2B(Align(view)) - Left);
      return TableB2S(pos + d) + Offset;
    }
    // Outside the visible part the origin is turned into bitmap pixels, subtracted, and the result
    // scaled back. Both steps round where the table cuts off, so the two branches must not be
    // merged.
    return Round((Round(-Align(view) * Inv) + x) * Factor + Offset);
  }
};

TEST_F(PictorViewTest, NewViewDefaults) {
  auto* v = new TPictorView(form);
  v->SetParent(form);
  EXPECT_EQ(v->Width(), 105);
  EXPECT_EQ(v->Height(), 105);
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_FALSE(v->HorzScrollBarShown() || v->VertScrollBarShown());
  EXPECT_EQ(v->DpiX(), 300);
  EXPECT_EQ(v->DpiY(), 300);
  EXPECT_EQ(v->Cursor(), 1785);
  EXPECT_TRUE(v->Center());
  EXPECT_TRUE(v->LegacyBitmap());
  EXPECT_EQ(v->GetTBitmap()->PixelFormat(), pf24bit);
  EXPECT_EQ(v->ScrollBars(), ssBoth);
  EXPECT_EQ(v->BackgroundStyle(), iebsSolid);
  EXPECT_EQ(v->PictorVersion(), "2.2.8");
  // A new view has one layer, which is the view's own bitmap and not a copy. An index past the end
  // throws instead of returning null.
  EXPECT_EQ(v->GetLayersCount(), 1);
  EXPECT_FALSE(v->GetLayer(0)->VisibleBox);
  EXPECT_TRUE(v->GetLayer(0)->Locked);
  EXPECT_EQ(v->GetCurrentLayer()->Bitmap, v->GetIEBitmap());
  EXPECT_THROW(v->GetLayer(1), EListError);
  EXPECT_FALSE(v->Transition()->Running());
  EXPECT_EQ(v->SelectionPolygon()->AntsColor1, clBlack);
  EXPECT_EQ(v->SelectionPolygon()->AntsColor2, clWhite);
  EXPECT_EQ(v->BackBuffer()->Location(), ieTBitmap);
  // Without an owner or parent the view has to be usable and is freed by hand. It keeps the
  // default cursor, while an owned view gets its own.
  auto* orphan = new TPictorView(nullptr);
  EXPECT_EQ(orphan->Cursor(), crDefault);
  EXPECT_EQ(orphan->GetViewWidth(), 50);
  delete orphan;
}

TEST_F(PictorViewTest, CoordinatesFollowTheTablesAtEveryZoom) {
  for (bool centre : {true, false}) {
    for (double zoom : {25.0, 37.0, 50.0, 100.0, 150.0, 300.0, 1000.0}) {
      auto* v = MakeView(301, 211, 640, 480);
      v->SetCenter(centre);
      v->SetZoom(zoom);
      // The last origin lies far outside and is pulled back to the largest one allowed. For that
      // reason the mappings below use the origin read back from the view and not the one asked
      // for.
      for (TPoint origin : {TPoint(0, 0), TPoint(37, 11), TPoint(100000, 100000)}) {
        v->SetViewXY(origin.X, origin.Y);
        // Built again for each origin, since Left moves with it.
        const AxisRef rx{v->ImageWidth(), v->ZoomedWidth(), v->VisibleZoomedWidth(), v->CentreOffsetX(),
                         v->VisibleBitmapRect().Left, v->ZoomX(), v->ZoomFactorX(), 100 / v->ZoomX()};
        const AxisRef ry{v->ImageHeight(), v->ZoomedHeight(), v->VisibleZoomedHeight(), v->CentreOffsetY(),
                         v->VisibleBitmapRect().Top, v->ZoomY(), v->ZoomFactorY(), 100 / v->ZoomY()};
        // Running 5 pixels past both edges, and later past both ends of the bitmap, exercises the
        // straight-line branches as well as the tables.
        for (int x = -5; x < v->GetViewWidth() + 5; ++x)
          ASSERT_EQ(v->ScreenToBitmapX(x), rx.ScreenToBitmap(x, v->ViewX()))
              << "zoom " << zoom << " centre " << centre << " origin " << v->ViewX() << " x " << x;
        for (int y = -5; y < v->GetViewHeight() + 5; ++y)
          ASSERT_EQ(v->ScreenToBitmapY(y), ry.ScreenToBitmap(y, v->ViewY())) << "zoom " << zoom << " y " << y;
        for (int b = -3; b < 650; b += 1)
          ASSERT_EQ(v->BitmapToScreenX(b), rx.BitmapToScreen(b, v->ViewX()))
              << "zoom " << zoom << " centre " << centre << " origin " << v->ViewX() << " b " << b;
        for (int b = -3; b < 490; b += 1)
          ASSERT_EQ(v->BitmapToScreenY(b), ry.BitmapToScreen(b, v->ViewY())) << "zoom " << zoom << " b " << b;
      }
      delete v;
    }
  }
}

TEST_F(PictorViewTest, CentringZoomAndOriginEdges) {
  auto* v = MakeView(301, 200, 100, 50);
  // The margin is (301 - 100) / 2, cut to 100.
  EXPECT_EQ(v->CentreOffsetX(), 100);
  EXPECT_EQ(v->ScreenToBitmapX(100), 0);
  EXPECT_EQ(v->ScreenToBitmapX(99), -1);
  v->SetZoom(300);
  // At 300 % a bitmap pixel covers three screen pixels, so x0 to x0 + 2 show 10, and the
  // neighbours on either side show 9 and 11.
  const int x0 = v->BitmapToScreenX(10);
  EXPECT_EQ(v->ScreenToBitmapX(x0), 10);
  EXPECT_EQ(v->ScreenToBitmapX(x0 + 2), 10);
  EXPECT_EQ(v->ScreenToBitmapX(x0 + 3), 11);
  EXPECT_EQ(v->ScreenToBitmapX(x0 - 1), 9);
  delete v;

  v = MakeView(300, 300, 1000, 1000);
  // Without scroll bars the client area stays 300 wide, which the sums below need.
  v->SetScrollBars(ssNone);
  // A zoom keeps the bitmap point at the middle of the view.
  v->SetViewXY(200, 100);
  v->SetZoom(200);
  // The middle of the view, 150, showed bitmap column 350. At 200 % that column lies at 700, and
  // taking off 150 again gives an origin of 550.
  EXPECT_EQ(v->ViewX(), (150 + 200) * 2 - 150);
  EXPECT_EQ(v->ViewY(), (150 + 100) * 2 - 150);
  v->SetZoom(100);
  v->SetZoom(50);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  // At 50 % the image is 500 wide and the view 300, so the origin can reach 200. Larger values are
  // cut to that and negative ones to 0.
  EXPECT_EQ(mx, 200);
  v->SetViewX(250);
  EXPECT_EQ(v->ViewX(), 200);
  v->SetViewX(-3);
  EXPECT_EQ(v->ViewX(), 0);
  int paints = 0;
  v->OnPaint = [&](TObject*) { ++paints; };
  // A zoom of zero or less is ignored without a paint. Below, 200 set twice paints once, because
  // the second call changes nothing; the count is right without pumping messages, so the paint
  // happens inside SetZoom.
  v->SetZoom(0);
  v->SetZoom(-5);
  EXPECT_EQ(v->Zoom(), 50);
  EXPECT_EQ(paints, 0);
  v->SetZoom(200);
  v->SetZoom(200);
  EXPECT_EQ(paints, 1);
  v->SetZoomFilter(rfTriangle);
  EXPECT_EQ(v->ZoomFilter(), rfTriangle);
}

TEST_F(PictorViewTest, VisibleRectangle) {
  auto* v = MakeView(301, 301, 1000, 1000);
  v->SetScrollBars(ssNone);
  // Right holds a width here and not an edge. At 300 % the 301 pixels need 100.3 columns, so 101
  // are taken, or 303 zoomed pixels. At 37 % an origin of 50 gives column 135, and 301 / 0.37
  // rounds up to 814 columns.
  struct Case { double zoom; int view, left, width, visibleZoomed; } cases[] = {
      {300, 30, 10, 101, 303},  // one more column so that the view is covered
      {300, 31, 10, 101, 303},  // the origin aligned to the pixel under it
      {37, 50, 135, 814, 301},
      {100, 699, 699, 301, 301}};
  for (const Case& c : cases) {
    v->SetZoom(c.zoom);
    v->SetViewX(c.view);
    v->UpdateVisibleRect();
    EXPECT_EQ(v->VisibleBitmapRect().Left, c.left) << c.zoom << " " << c.view;
    EXPECT_EQ(v->VisibleBitmapRect().Right, c.width) << c.zoom << " " << c.view;
    EXPECT_EQ(v->VisibleZoomedWidth(), c.visibleZoomed) << c.zoom << " " << c.view;
  }
}

TEST_F(PictorViewTest, AutomaticFitNeverGoesBelowOnePercent) {
  auto* v = MakeView(200, 200, 1, 1);
  // The fit shrinks a large image but does not enlarge a single pixel to fill the view. An image
  // 100000 wide would need 0.2 % in 200 pixels and stops at 1; one 400 wide gets exactly 50.
  v->AutoFit = true;
  v->Update();
  EXPECT_EQ(v->Zoom(), 100);
  Fill(v, 100000, 10, 2);
  EXPECT_EQ(v->Zoom(), 1);
  Fill(v, 400, 100, 2);
  EXPECT_DOUBLE_EQ(v->Zoom(), 50);
}

TEST_F(PictorViewTest, ScrollBarNumbersAndTheUpdateRerun) {
  // 300 wide with the vertical bar.
  auto* v = MakeView(300 + 17, 300 + 17, 1000, 1000);
  EXPECT_TRUE(v->HorzScrollBarShown());
  EXPECT_TRUE(v->VertScrollBarShown());
  // Each bar takes 17 pixels. With bars the range is one pixel longer than the image, 1001, and so
  // the largest origin is 1001 - 300 = 701.
  EXPECT_EQ(v->GetViewWidth(), 300);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 701);
  EXPECT_DOUBLE_EQ(v->HScrollStep(), 1001 / 65536.0);
  v->SetViewX(350);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  // The range is spread over 65536 steps. The page is 300 * 65536 / 1001 = 19641 and the position
  // 350 * 65536 / 1001 = 22914, both cut to whole numbers.
  GetScrollInfo(v->Handle(), SB_HORZ, &si);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 65535);
  EXPECT_EQ(si.nPage, 19641u);
  EXPECT_EQ(si.nPos, 22914);
  delete v;

  // The vertical bar appears during the update; the one re-run centres the
  // image in the narrower client area.
  v = MakeView(200, 200, 100, 300);
  EXPECT_TRUE(v->VertScrollBarShown());
  EXPECT_FALSE(v->HorzScrollBarShown());
  // The margin is taken from what the bar leaves, (183 - 100) / 2 = 41. Once the bars are switched
  // off it grows to 50.
  EXPECT_EQ(v->CentreOffsetX(), (200 - 17 - 100) / 2);
  v->SetScrollBars(ssNone);
  EXPECT_FALSE(v->VertScrollBarShown());
  EXPECT_EQ(v->CentreOffsetX(), 50);
}

TEST_F(PictorViewTest, ScrollBarActions) {
  auto* v = MakeView(217, 217, 1000, 1000);
  auto scroll = [&](UINT msg, WPARAM code, int pos = 0) { v->Perform(msg, MAKEWPARAM(code, pos), 0); };
  v->SetZoom(300);
  v->SetViewXY(30, 30);
  scroll(WM_HSCROLL, SB_LINEDOWN);
  // A line is one bitmap pixel, which is three zoomed pixels at 300 %. A page is the 200 pixels
  // the bars leave of the client area.
  EXPECT_EQ(v->ViewX(), 33);
  scroll(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(v->ViewY(), 30 + 200);
  scroll(WM_HSCROLL, SB_TOP);
  EXPECT_EQ(v->ViewX(), 0);
  scroll(WM_HSCROLL, SB_BOTTOM);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(v->ViewX(), mx);
  // With tracking off, dragging the thumb changes nothing until it is let go, which arrives as
  // SB_THUMBPOSITION. The value 40000 is above 32767, so the position has to be read as an
  // unsigned word.
  v->HScrollBarParams()->ThumbTracking = false;
  scroll(WM_HSCROLL, SB_THUMBTRACK, 1000);
  EXPECT_EQ(v->ViewX(), mx);
  scroll(WM_HSCROLL, SB_THUMBPOSITION, 40000);
  EXPECT_EQ(v->ViewX(), Trunc(40000 * v->HScrollStep()));
  v->SetZoom(50);
  v->SetViewX(10);
  scroll(WM_HSCROLL, SB_LINEDOWN);
  // Half a pixel would be the line step at 50 %, so it is raised to 1. A LineScrollStep of 5 then
  // replaces it: 11 - 5 = 6.
  EXPECT_EQ(v->ViewX(), 11);
  v->HScrollBarParams()->LineScrollStep = 5;
  scroll(WM_HSCROLL, SB_LINEUP);
  EXPECT_EQ(v->ViewX(), 6);
  // Code 9 lies above SB_ENDSCROLL, the last one defined, and must leave the origin alone.
  scroll(WM_HSCROLL, 9);
  EXPECT_EQ(v->ViewX(), 6);
}

TEST_F(PictorViewTest, MouseWheelZoomsAndScrolls) {
  auto* v = MakeView(300, 300, 1000, 1000);
  auto wheel = [&](int delta, int sx, int sy, WPARAM keys = 0) {
    // The delta and the coordinates travel as 16-bit words, so the casts keep the sign of a
    // negative value without spilling into the other half.
    v->Perform(WM_MOUSEWHEEL, MAKEWPARAM(keys, uint16_t(int16_t(delta))),
               MAKELPARAM(uint16_t(int16_t(sx)), uint16_t(int16_t(sy))));
  };
  wheel(120, 150, 150);
  EXPECT_DOUBLE_EQ(v->Zoom(), 92);
  // By default the step is a share of the current zoom, 8 % of 100. With kind 0 it is 8 points
  // whatever the zoom, so 92 goes to 84 and not to 84.64.
  v->MouseWheelParams()->StepKind = 0;
  wheel(120, 150, 150);
  EXPECT_DOUBLE_EQ(v->Zoom(), 84);
  double asked = 0;
  // The handler gets the new zoom by reference before it is used and may change it: 84 + 8 = 92 is
  // proposed and 150 is taken.
  v->OnZoomIn = [&](TObject*, double& z) { asked = z; z = 150; };
  wheel(-120, 150, 150);
  EXPECT_DOUBLE_EQ(asked, 92);
  EXPECT_DOUBLE_EQ(v->Zoom(), 150);
  v->OnZoomIn = nullptr;

  // Scrolling: an image wider than high scrolls sideways without Ctrl.
  auto* w = MakeView(300, 300, 1000, 200);
  w->MouseWheelParams()->WheelAction = 1;
  w->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), 0);
  // A notch moves the view by 8 % of its width, 24 pixels. The image fits in height, so the
  // vertical origin stays at 0; reversing the direction takes the same 24 pixels back.
  EXPECT_EQ(w->ViewX(), 8 * 300 / 100);
  EXPECT_EQ(w->ViewY(), 0);
  w->MouseWheelParams()->ReverseDirection = true;
  w->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), 0);
  EXPECT_EQ(w->ViewX(), 0);
  w->AutoFit = true;
  w->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(120)), 0);
  EXPECT_EQ(w->ViewX(), 0) << "no wheel action with AutoFit";

  // Screen coordinates left of and above the screen's origin are negative.
  auto* a = MakeView(300, 300, 1000, 1000);
  auto* b = MakeView(300, 300, 1000, 1000);
  a->MouseWheelParams()->ZoomAtCursor = true;
  a->SetZoom(200);
  b->SetZoom(200);
  a->SetViewXY(300, 300);
  b->SetViewXY(300, 300);
  // One view gets the wheel message in screen coordinates and its twin the same zoom through
  // ZoomAt in client coordinates; 8 % on top of 200 is 216. If the words were read as unsigned,
  // -40 would become 65496 and the origins would differ.
  const TPoint origin = a->ClientToScreen(TPoint(0, 0));
  a->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)),
             MAKELPARAM(uint16_t(int16_t(origin.X - 40)), uint16_t(int16_t(origin.Y - 30))));
  b->ZoomAt(-40, -30, false, 216);
  EXPECT_DOUBLE_EQ(a->Zoom(), 216);
  EXPECT_EQ(a->ViewX(), b->ViewX());
  EXPECT_EQ(a->ViewY(), b->ViewY());
}

TEST_F(PictorViewTest, UpdateWaitsForTheLockAndMessagesArrive) {
  auto* v = MakeView(300, 300, 100, 100);
  EXPECT_EQ(v->CentreOffsetX(), 100);
  // The lock counts, so two locks need two unlocks. The changes made in between take effect in a
  // single update when the count gets back to 0.
  v->LockUpdate();
  v->LockUpdate();
  v->SetCenter(false);
  v->Clear();
  EXPECT_EQ(v->CentreOffsetX(), 100) << "no update while locked";
  v->UnlockUpdate();
  EXPECT_EQ(v->CentreOffsetX(), 100);
  v->UnlockUpdate();
  EXPECT_EQ(v->CentreOffsetX(), 0);
  v->UnlockUpdate();  // never below 0
  EXPECT_EQ(v->UpdateLock(), 0);

  v->LockUpdate();
  v->SetCenter(true);
  v->UnlockUpdate();
  EXPECT_EQ(v->CentreOffsetX(), 100);
  // A load on a worker changes the image and posts 8024.
  v->GetIEBitmap()->Allocate(200, 100, ie24RGB);
  PostMessage(v->Handle(), 8024, 0, 0);
  Pump();
  EXPECT_EQ(v->CentreOffsetX(), 50);
  int progress = -1, finished = 0, frames = 0;
  v->OnProgress = [&](TObject*, int32_t per) { progress = per; };
  v->OnFinishWork = [&](TObject*) { ++finished; };
  v->OnDShowNewFrame = [&](TObject*) { ++frames; };
  // Message 8027 carries the percentage in its first parameter and ends in OnProgress, while 8028
  // ends in OnFinishWork.
  PostMessage(v->Handle(), 8027, 42, 0);
  PostMessage(v->Handle(), 8028, 0, 0);
  Pump();
  EXPECT_EQ(progress, 42);
  EXPECT_EQ(finished, 1);
  struct Graph : TIEDirectShow {
    bool Connected = false;
    bool IsConnected() override { return Connected; }
    int32_t GetState() override { return 0; }
  } graph;
  // The second parameter points to the capture graph. A null pointer or a graph that is not
  // connected is ignored. Perform calls the handler at once, so nothing has to be pumped and the
  // local object outlives its use.
  v->Perform(8025, 0, 0);
  v->Perform(8025, 0, reinterpret_cast<LPARAM>(&graph));
  EXPECT_EQ(frames, 0);
  graph.Connected = true;
  v->Perform(8025, 0, reinterpret_cast<LPARAM>(&graph));
  EXPECT_EQ(frames, 1);
}

TEST_F(PictorViewTest, ClearBlankAndListeners) {
  auto* v = MakeView(100, 100, 20, 10);
  int calls = 0;
  // Destruction adds 100 and any other change 1, so the final 100 means that the listener heard of
  // the destruction once and of nothing else.
  v->AddBitmapChangeListener([&](TIEView*, bool destroying) { calls += destroying ? 100 : 1; });
  // Asking for the alpha channel creates it, which gives Clear something to remove. Clear keeps
  // the size and fills with the background, while Blank goes down to a single pixel that counts as
  // empty.
  v->GetIEBitmap()->AlphaChannel();
  v->SetBackground(TColor(0x0000FF));  // red
  v->Clear();
  EXPECT_FALSE(v->GetIEBitmap()->HasAlphaChannel());
  EXPECT_EQ(v->GetIEBitmap()->GetPixel24(5, 5), (TIEColorTripleRec{0, 0, 255}));
  v->Blank();
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_EQ(v->GetIEBitmap()->Width(), 1);
  delete v;
  EXPECT_EQ(calls, 100);
}

TEST_F(PictorViewTest, ALayerMadeLikeAnotherBitmap) {
  TIEBitmap wrapped;
  wrapped.SetLocation(ieTBitmap);
  wrapped.Allocate(64, 48, ie24RGB);
  // The layer takes over size, pixel format and kind of storage but gets a framework bitmap of its
  // own. It owns that copy and frees it, while the model stays with the test.
  auto* a = new TIELayer(nullptr, false, &wrapped);
  EXPECT_EQ(a->Bitmap->Width(), 64);
  EXPECT_EQ(a->Bitmap->Height(), 48);
  EXPECT_EQ(a->Bitmap->Location(), ieTBitmap);
  EXPECT_NE(a->Bitmap->VclBitmap(), wrapped.VclBitmap());
  EXPECT_TRUE(a->OwnsBitmap);
  EXPECT_EQ(a->GetWidth(), 64);
  // Until a width is set the layer reports the width of its bitmap; a value set by hand then takes
  // precedence.
  a->Width = 10;
  EXPECT_EQ(a->GetWidth(), 10);
  EXPECT_EQ(a->Transparency, 255);
  EXPECT_EQ(a->LensRate, 2);
  EXPECT_EQ(a->LensSource, 1);
  delete a;  // frees its bitmap and the framework bitmap made for it
  TIEBitmap plain(30, 20, ie8g);
  auto* b = new TIELayer(nullptr, false, &plain);
  EXPECT_EQ(b->Bitmap->PixelFormat(), ie8g);
  EXPECT_EQ(b->GetHeight(), 20);
  delete b;
}

// ---------------------------------------------------------------------------
// The back buffer

struct Rgb {
  // The fields follow the byte order of a 24-bit row, blue first, so values in braces must be
  // given as blue, green, red.
  uint8_t b, g, r;
  bool operator==(const Rgb&) const = default;
};
// Without the casts the bytes would be printed as characters. The output is red first, unlike the
// fields.
std::ostream& operator<<(std::ostream& o, const Rgb& p) { return o << int(p.r) << "," << int(p.g) << "," << int(p.b); }

Rgb BackPixel(TPictorView* v, int x, int y) {
  const uint8_t* p = static_cast<const uint8_t*>(v->BackBuffer()->Scanline(y)) + 3 * x;
  return {p[0], p[1], p[2]};
}

Rgb Colour(TColor c) {
  // System colours are turned into real ones first. A TColor has red in its lowest byte, so
  // 0x123456 gives red 0x56, green 0x34 and blue 0x12.
  const TColor rgb = ColorToRGB(c);
  return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
}

TEST_F(PictorViewTest, BackBufferShowsTheImageOverTheBackground) {
  for (double zoom : {37.0, 100.0, 300.0}) {
    auto* v = MakeView(160, 120, 50, 40, 3);
    v->SetBackground(TColor(0x123456));
    v->SetZoom(zoom);
    v->Repaint();
    Pump();
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        // Outside the image these coordinates can be negative or too large, so the pixel is read
        // only after the test against the visible area. Everywhere else the background is
        // expected.
        const int bx = v->ScreenToBitmapX(x), by = v->ScreenToBitmapY(y);
        Rgb expected = Colour(TColor(0x123456));
        if (x >= v->CentreOffsetX() && y >= v->CentreOffsetY() &&
            x < v->CentreOffsetX() + v->VisibleZoomedWidth() && y < v->CentreOffsetY() + v->VisibleZoomedHeight()) {
          const TIEColorTripleRec s = v->GetIEBitmap()->GetPixel24(bx, by);
          expected = {s.rgbtBlue, s.rgbtGreen, s.rgbtRed};
        }
        ASSERT_EQ(BackPixel(v, x, y), expected) << "zoom " << zoom << " at " << x << "," << y;
      }
    delete v;
  }
}

TEST_F(PictorViewTest, ZoomFilterResamplesTheVisibleRectangle) {
  for (double zoom : {37.0, 300.0})
    for (int f = rfTriangle; f <= rfProjectWB; ++f) {
      auto* v = MakeView(160, 120, 50, 40, 3);
      v->SetBackground(TColor(0x123456));
      v->SetZoomFilter(TResampleFilter(f));
      v->SetZoom(zoom);
      v->Repaint();
      Pump();
      // The visible rectangle resampled by the resampler itself, at the
      // view's offset.
      const TRect r = v->VisibleBitmapRect();
      const int32_t w = v->VisibleZoomedWidth(), h = v->VisibleZoomedHeight();
      // Right and Bottom are sizes here, so they can be used as the dimensions of the part that is
      // cut out.
      TIEBitmap part(r.Right, r.Bottom, ie24RGB), expected(w, h, ie24RGB);
      v->GetIEBitmap()->CopyRectTo(&part, r.Left, r.Top, 0, 0, r.Right, r.Bottom);
      _ResampleEx(&part, &expected, TResampleFilter(f), nullptr, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          Rgb want;
          if (expected.PixelFormat() == ie1g) {  // the projections give one bit per pixel
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts it
            // right by 5.
            const uint8_t g = (static_cast<const uint8_t*>(expected.Scanline(y))[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            want = {g, g, g};
          } else {
            const TIEColorTripleRec s = expected.GetPixel24(x, y);
            want = {s.rgbtBlue, s.rgbtGreen, s.rgbtRed};
          }
          ASSERT_EQ(BackPixel(v, x + v->CentreOffsetX(), y + v->CentreOffsetY()), want)
              << "zoom " << zoom << " filter " << f << " at " << x << "," << y;
        }
      if (zoom == 37.0) {
        EXPECT_EQ(BackPixel(v, 0, 0), Colour(TColor(0x123456))) << "the background beside the image";
      }
      delete v;
    }
}

TEST_F(PictorViewTest, DelayedZoomFilterDrawsUnfilteredFirst) {
  auto* v = MakeView(160, 120, 50, 40, 3);
  v->SetZoomFilter(rfLanczos3);
  v->DelayZoomFilter = true;
  v->SetZoom(200);
  v->SetZoom(300);
  v->Repaint();
  Pump();
  // The margin at 300 % is 5 across and 0 down, so screen point (50, 40) shows bitmap pixel (15,
  // 13). The neighbours hold random colours, so a Lanczos result would hardly match that pixel
  // exactly.
  const int bx = v->ScreenToBitmapX(50), by = v->ScreenToBitmapY(40);
  const TIEColorTripleRec s = v->GetIEBitmap()->GetPixel24(bx, by);
  EXPECT_EQ(BackPixel(v, 50, 40), (Rgb{s.rgbtBlue, s.rgbtGreen, s.rgbtRed})) << "point-sampled while delayed";
  delete v;
}

TEST_F(PictorViewTest, OnlyTheInvalidRectangleIsRenderedAgain) {
  auto* v = MakeView(100, 100, 100, 100, 4);
  Pump();
  const Rgb before = BackPixel(v, 60, 60);
  // Changing the bitmap directly paints nothing by itself. The right and bottom edges of a
  // rectangle are not part of it, so 29 is the last pixel drawn again and (60, 60) keeps its old
  // colour.
  v->GetIEBitmap()->Fill(double(TColor(0x00FF00)));
  v->InvalidateClientRect(TRect(10, 10, 30, 30));
  Pump();
  EXPECT_EQ(BackPixel(v, 15, 15), Colour(TColor(0x00FF00)));
  EXPECT_EQ(BackPixel(v, 29, 29), Colour(TColor(0x00FF00)));
  EXPECT_EQ(BackPixel(v, 60, 60), before) << "outside the invalid rectangle";
  v->Update();
  Pump();
  EXPECT_EQ(BackPixel(v, 60, 60), Colour(TColor(0x00FF00))) << "Update repaints the whole view";
}

// A palette change reaches the view through its form. With a main form the
// view realises its DrawDib palette there; on a true-colour screen that changes
// nothing, so the view is not painted again. Without a main form the view
// always repaints.
TEST_F(PictorViewTest, PaletteChangeRepaintsOnlyWithoutAMainFormPalette) {
  ASSERT_EQ(Application->MainForm(), form);
  auto* v = MakeView(100, 100, 100, 100, 4);
  int paints = 0;
  v->OnPaint = [&](TObject*) { ++paints; };
  // The first paints have to be over before the count is taken as the base for the comparison.
  Pump();
  const int settled = paints;
  EXPECT_EQ(form->Perform(WM_QUERYNEWPALETTE, 0, 0), 1) << "the view answers that it handled the change";
  form->Perform(WM_PALETTECHANGED, 0, 0);
  Pump();
  EXPECT_EQ(paints, settled) << "nothing realised, nothing repainted";

  // Deleting the form frees the view it owns. The pointer is cleared so that the fixture does not
  // keep a dangling one, and the application is left without a main form; a form made with new
  // does not take that place.
  delete form;
  form = nullptr;
  ASSERT_EQ(Application->MainForm(), nullptr);
  auto* other = new TForm(nullptr);
  other->SetBounds(0, 0, 200, 200);
  other->Show();
  auto* w = new TPictorView(other);
  w->SetBorderStyle(bsNone);
  w->SetBounds(0, 0, 100, 100);
  w->SetParent(other);
  Fill(w, 100, 100, 4);
  w->OnPaint = [&](TObject*) { ++paints; };
  Pump();
  const int shown = paints;
  // The form that changed the palette itself is not told again.
  other->Perform(WM_PALETTECHANGED, WPARAM(reinterpret_cast<uintptr_t>(other->Handle())), 0);
  Pump();
  EXPECT_EQ(paints, shown);
  other->Perform(WM_PALETTECHANGED, 0, 0);
  Pump();
  EXPECT_EQ(paints, shown + 1) << "repainted without a main form";
  delete other;
}

// In a form designer the window shows the background and the version text,
// never the picture.
TEST_F(PictorViewTest, DesignTimePaintingShowsTheBackgroundOnly) {
  auto* v = MakeView(100, 100, 100, 100, 4);
  v->GetIEBitmap()->Fill(double(TColor(0x00FF00)));
  v->SetBackground(TColor(0x0000FF));
  v->SetDesigning(true);
  v->Invalidate();
  Pump();
  // The pixels are read from the window itself and not from the back buffer. A COLORREF has red in
  // its lowest byte, just as a TColor does, so the values can be compared directly.
  HDC dc = GetDC(v->Handle());
  EXPECT_EQ(GetPixel(dc, 50, 50), COLORREF(0x0000FF)) << "the picture is not drawn";
  EXPECT_EQ(GetPixel(dc, 99, 99), COLORREF(0x0000FF));
  ReleaseDC(v->Handle(), dc);
  v->SetDrawVersion(true);
  v->Invalidate();
  Pump();
  dc = GetDC(v->Handle());
  // Counting black pixels in the bottom 20 rows leaves the exact shape and place of the letters
  // open, as they depend on the font.
  int dark = 0;
  for (int y = 80; y < 100; ++y)
    for (int x = 0; x < 100; ++x) dark += GetPixel(dc, x, y) == COLORREF(0) ? 1 : 0;
  ReleaseDC(v->Handle(), dc);
  EXPECT_GT(dark, 0) << "the version text in the bottom-right corner";
}

TEST_F(PictorViewTest, ChessboardSquaresOnTheBackBufferAndOnACanvas) {
  auto* v = MakeView(100, 60, 2, 2);
  v->SetBackground(TColor(0x00FF00));
  v->SetBackgroundStyle(iebsChessboard);
  Pump();
  const Rgb a = Colour(TColor(0x00FF00)), b = Colour(TColor(~0x00FF00u));
  auto expected = [&](int x, int y) {
    // On the back buffer the first square is 17 pixels wide and the rest 16: 0 to 16 is square 0,
    // 17 to 32 square 1, and 33 starts square 2. Squares with an even sum have the background
    // colour.
    const int cx = x <= 16 ? 0 : (x - 17) / 16 + 1, cy = y <= 16 ? 0 : (y - 17) / 16 + 1;
    return (cx + cy) % 2 == 0 ? a : b;
  };
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      // The image of 2 by 2 pixels is centred at (98 / 2, 58 / 2), so it covers 49 to 50 and 29 to
      // 30.
      if (x >= 49 && x <= 50 && y >= 29 && y <= 30) continue;  // the image
      ASSERT_EQ(BackPixel(v, x, y), expected(x, y)) << x << "," << y;
    }
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(64, 40);
  v->PaintBackgroundTo(bmp.Canvas());
  for (int y = 0; y < 40; y += 3)
    for (int x = 0; x < 64; x += 3) {
      const TColor c = bmp.Canvas()->Pixels(x, y);
      // On a canvas the pattern differs: all squares are 16 wide and the one at the origin has the
      // complement. At (18, 0) the sum is 1, which gives the background colour.
      const bool complement = ((x / 16) + (y / 16)) % 2 == 0;
      ASSERT_EQ(c, ColorToRGB(complement ? TColor(~0x00FF00u) : TColor(0x00FF00)) & 0xFFFFFF) << x << "," << y;
    }
}

}  // namespace pictorview_test_cpp
