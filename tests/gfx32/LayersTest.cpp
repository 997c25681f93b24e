// The layer stack: change hooks across update brackets and layer options,
// reordering, mouse routing with capture, hit tests, cropping, and the
// rubber band's drag states, drags and child binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_Layers.h"
#include "tests/support/HeadlessHarness.h"

namespace layerstest_cpp {

struct HookedCollection {
  TLayerCollection C{nullptr};
  std::vector<std::string> Log;
  HookedCollection() {
    C.OnChanging = [this](TLayerCollection*) { Log.push_back("changing"); };
    C.OnChange = [this](TLayerCollection*) { Log.push_back("change"); };
    C.OnGDIUpdate = [this](TLayerCollection*) { Log.push_back("gdi"); };
  }
};

using Strings = std::vector<std::string>;

TEST(LayerCollection, HooksAcrossBracketsVisibilityAndNoUpdate) {
  HookedCollection H;
  auto* a = H.C.Add<TPositionedLayer>();
  auto* b = H.C.Add<TPositionedLayer>();
  EXPECT_EQ(H.Log, (Strings{"changing", "change", "changing", "change"}));  // each insertion

  H.Log.clear();
  a->SetLocation(MakeFloatRect(0, 0, 10, 10));
  a->SetLocation(MakeFloatRect(0, 0, 10, 10));  // an equal location still notifies
  EXPECT_EQ(H.Log, (Strings{"changing", "change", "changing", "change"}));

  H.Log.clear();
  H.C.BeginUpdate();
  H.C.BeginUpdate();
  b->SetLocation(MakeFloatRect(1, 1, 5, 5));
  H.C.EndUpdate();
  EXPECT_EQ(H.Log, (Strings{"changing", "changing", "change"}));  // Changed ignores the count
  H.C.EndUpdate();
  EXPECT_EQ(H.Log.back(), "change");

  // Hiding: Changing while still visible, no Changed once invisible.
  H.Log.clear();
  a->SetVisible(false);
  EXPECT_EQ(H.Log, (Strings{"changing"}));
  H.Log.clear();
  a->SetLocation(MakeFloatRect(2, 2, 3, 3));
  EXPECT_TRUE(H.Log.empty());
  // An invisible GDI overlay asks for a canvas update, only outside a bracket.
  a->SetLayerOptions(a->LayerOptions() | loGDIOverlay);
  EXPECT_EQ(H.Log, (Strings{"gdi"}));
  H.Log.clear();
  H.C.BeginUpdate();
  a->SetLocation(MakeFloatRect(2, 2, 4, 4));
  H.C.EndUpdate();
  EXPECT_EQ(H.Log, (Strings{"changing", "change"}));

  H.Log.clear();
  b->SetLayerOptions(b->LayerOptions() | loNoUpdate);
  EXPECT_EQ(H.Log, (Strings{"changing"}));  // Changing runs before the bit is set
  H.Log.clear();
  b->SetLocation(MakeFloatRect(0, 0, 1, 1));
  EXPECT_TRUE(H.Log.empty());

  EXPECT_THROW(H.C.EndUpdate(), EAssertionFailed);
  EXPECT_THROW(H.C.Items(2), EListError);
  EXPECT_THROW(H.C.Items(-1), EListError);
}

TEST(LayerCollection, ClearMovingAndDestructionNotify) {
  HookedCollection H, Other;
  auto* a = H.C.Add<TCustomLayer>();
  H.C.Add<TCustomLayer>();
  H.C.Add<TCustomLayer>();
  H.Log.clear();
  a->SetLayerCollection(&Other.C);  // leaves one stack, lands on top of the other
  EXPECT_EQ(H.Log, (Strings{"changing", "change"}));
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(a->LayerCollection(), &Other.C);
  H.Log.clear();
  H.C.Clear();  // one bracket for all layers
  EXPECT_EQ(H.Log, (Strings{"changing", "change"}));
  EXPECT_EQ(H.C.Count(), 0);
  {
    Strings log;
    auto* C = new TLayerCollection(nullptr);
    C->Add<TBitmapLayer>()->OnDestroy = [&](TObject*) { log.push_back("destroy"); };
    C->OnChange = [&](TLayerCollection*) { log.push_back("change"); };
    delete C;  // frees its layers quietly
    EXPECT_EQ(log, (Strings{"destroy"}));
  }
  Other.Log.clear();
  a->Free();
  EXPECT_EQ(Other.Log, (Strings{"changing", "change"}));
  EXPECT_EQ(Other.C.Count(), 0);
}

TEST(LayerCollection, SetIndexClampsAndMovesInvisibleLayersSilently) {
  struct Case {
    int32_t layer, to;
    std::string order;
    Strings log;
  };
  const std::vector<Case> cases = {
      {0, -5, "abc", {}},                     // the bottom stays at the bottom
      {2, 3, "abc", {}},                      // BringToFront of the top layer
      {0, 2, "bca", {"changing", "change"}},  // bottom to top
      {2, 0, "cab", {"changing", "change"}},
      {1, 99, "acb", {"changing", "change"}},
      {1, 1, "abc", {}},
  };
  for (const Case& k : cases) {
    HookedCollection H;
    std::vector<TCustomLayer*> L;
    for (int i = 0; i < 3; ++i) {
      L.push_back(H.C.Add<TCustomLayer>());
      L.back()->Tag = 'a' + i;
    }
    H.Log.clear();
    L[size_t(k.layer)]->SetIndex(k.to);
    std::string order;
    for (int i = 0; i < 3; ++i) order += char(H.C.Items(i)->Tag);
    EXPECT_EQ(order, k.order) << k.layer << "->" << k.to;
    EXPECT_EQ(H.Log, k.log) << k.layer << "->" << k.to;
  }
  HookedCollection H;
  auto* a = H.C.Add<TCustomLayer>();
  H.C.Add<TCustomLayer>();
  a->SetVisible(false);
  H.Log.clear();
  a->BringToFront();
  EXPECT_EQ(a->Index(), 1);
  EXPECT_TRUE(H.Log.empty());
}

// A layer that logs its mouse calls.
struct Probe {
  TPositionedLayer* L;
  Probe(TLayerCollection& C, Strings& Log, const std::string& Name, float x0, float x1) {
    L = C.Add<TPositionedLayer>();
    L->SetLocation(MakeFloatRect(x0, 0, x1, 10));
    L->OnMouseDown = [&Log, Name](TObject*, TMouseButton b, TShiftState, int32_t, int32_t) {
      Log.push_back(Name + " down" + std::to_string(int(b)));
    };
    L->OnMouseUp = [&Log, Name](TObject*, TMouseButton b, TShiftState, int32_t, int32_t) {
      Log.push_back(Name + " up" + std::to_string(int(b)));
    };
    L->OnMouseMove = [&Log, Name](TObject*, TShiftState, int32_t, int32_t) { Log.push_back(Name + " move"); };
  }
};

TEST(LayerCollection, MouseRoutingAndCapture) {
  TLayerCollection C(nullptr);
  Strings Log;
  Probe a(C, Log, "a", 0, 10), b(C, Log, "b", 20, 30);

  // Right and middle presses reach nobody without a listener; the hit layer is returned.
  EXPECT_EQ(C.MouseDown(mbRight, {}, 5, 5), a.L);
  EXPECT_EQ(C.MouseDown(mbMiddle, {}, 5, 5), a.L);
  EXPECT_EQ(C.MouseListener(), nullptr);
  EXPECT_TRUE(Log.empty());

  // A left press captures; a right press joins; the first release keeps the capture.
  EXPECT_EQ(C.MouseDown(mbLeft, {}, 5, 5), a.L);
  EXPECT_EQ(C.MouseListener(), a.L);
  C.MouseDown(mbRight, {}, 25, 5);
  EXPECT_EQ(a.L->LayerStates, 3u);
  EXPECT_EQ(C.MouseMove({}, 25, 5), a.L);
  C.MouseUp(mbLeft, {}, 25, 5);
  EXPECT_EQ(C.MouseListener(), a.L);
  C.MouseUp(mbRight, {}, 25, 5);
  EXPECT_EQ(C.MouseListener(), nullptr);
  EXPECT_EQ(Log, (Strings{"a down0", "a down1", "a move", "a up0", "a up1"}));

  // loNoCapture: the press is returned but not delivered; moves go to what is under the mouse.
  Log.clear();
  b.L->SetLayerOptions(b.L->LayerOptions() | loNoCapture);
  EXPECT_EQ(C.MouseDown(mbLeft, {}, 25, 5), b.L);
  EXPECT_EQ(C.MouseListener(), nullptr);
  C.MouseMove({}, 5, 5);
  EXPECT_EQ(Log, (Strings{"a move"}));

  // Layers without loMouseEvents are not hit; a miss returns nil.
  a.L->SetMouseEvents(false);
  EXPECT_EQ(C.MouseDown(mbLeft, {}, 5, 5), nullptr);
  EXPECT_EQ(C.MouseUp(mbLeft, {}, 5, 5), nullptr);

  // Freeing the listener clears it.
  a.L->SetMouseEvents(true);
  C.MouseDown(mbLeft, {}, 5, 5);
  ASSERT_EQ(C.MouseListener(), a.L);
  a.L->Free();
  EXPECT_EQ(C.MouseListener(), nullptr);
  EXPECT_EQ(C.Count(), 1);
}

TEST(LayerCollection, SetMouseListenerClearsTheButtonsOfTheOldListener) {
  TLayerCollection C(nullptr);
  auto* a = C.Add<TPositionedLayer>();
  auto* b = C.Add<TPositionedLayer>();
  C.SetMouseListener(a);
  a->LayerStates = 5;
  b->LayerStates = 2;
  C.SetMouseListener(a);  // the same listener: nothing changes
  EXPECT_EQ(a->LayerStates, 5u);
  C.SetMouseListener(b);
  EXPECT_EQ(a->LayerStates, 0u);
  EXPECT_EQ(b->LayerStates, 2u);
  EXPECT_EQ(C.MouseListener(), b);
  C.SetMouseListener(nullptr);
  EXPECT_EQ(b->LayerStates, 0u);
  EXPECT_EQ(C.MouseListener(), nullptr);
}

TEST(LayerCollection, AssignWithLayersKeepsTheDestination) {
  TLayerCollection Src(nullptr), Dst(nullptr), Empty(nullptr);
  Src.Add<TBitmapLayer>();
  Dst.Add<TCustomLayer>();
  Dst.Add<TCustomLayer>();
  EXPECT_THROW(Dst.Assign(&Src), EConvertError);
  EXPECT_EQ(Dst.Count(), 2);
  EXPECT_EQ(Dst.UpdateCount(), 0);
  Dst.Assign(&Empty);
  EXPECT_EQ(Dst.Count(), 0);
}

// An application's layer class that does nothing about destruction: its
// members are still alive when OnDestroy runs, whichever way the layer goes.
class NoteLayer : public TBitmapLayer {
 public:
  using TBitmapLayer::TBitmapLayer;
  std::string Note = std::string(40, 'n');  // on the heap, so a freed one is caught
};

TEST(Layers, OnDestroySeesTheWholeLayerOfASubclass) {
  TLayerCollection C(nullptr);
  std::vector<std::string> seen;
  auto add = [&] {
    auto* L = C.Add<NoteLayer>();
    L->OnDestroy = [&seen](TObject* S) { seen.push_back(static_cast<NoteLayer*>(S)->Note); };
    return L;
  };
  add()->Free();
  add();
  add();
  C.Clear();
  {
    TLayerCollection Owner(nullptr);
    auto* L = Owner.Add<NoteLayer>();
    L->OnDestroy = [&seen](TObject* S) { seen.push_back(static_cast<NoteLayer*>(S)->Note); };
  }
  EXPECT_EQ(seen, std::vector<std::string>(4, std::string(40, 'n')));
}

TEST(BitmapLayer, OnDestroyRunsWhileTheLayerIsWhole) {
  TLayerCollection C(nullptr);
  auto* L = C.Add<TBitmapLayer>();
  L->Bitmap()->SetSize(3, 2);
  int32_t seen = -1, index = -2;
  L->OnDestroy = [&](TObject* S) {
    seen = static_cast<TBitmapLayer*>(S)->Bitmap()->Width();
    index = static_cast<TBitmapLayer*>(S)->Index();
  };
  L->Free();
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(index, 0);
}

TEST(BitmapLayer, AlphaHitAtZeroAndOne) {
  TLayerCollection C(nullptr);
  auto* L = C.Add<TBitmapLayer>();
  L->Bitmap()->SetSize(4, 4);
  L->Bitmap()->ClearWith(0x00FFFFFF);
  L->Bitmap()->SetPixel(2, 1, 0x01000000);
  L->SetLocation(MakeFloatRect(10, 10, 18, 18));  // twice the bitmap's size
  EXPECT_TRUE(L->HitTest(10, 10));                  // without AlphaHit the box decides
  L->AlphaHit = true;
  EXPECT_FALSE(L->HitTest(10, 10));
  EXPECT_TRUE(L->HitTest(14, 12));  // (4 * 4 / 8, 2 * 4 / 8) = (2, 1)
  EXPECT_FALSE(L->HitTest(18, 12));  // outside the location
  L->SetLocation(MakeFloatRect(10, 10, 10.4f, 18));
  EXPECT_FALSE(L->HitTest(10, 12));
}

// ---------------------------------------------------------------------------
// Rubber band

struct Band {
  TLayerCollection C{nullptr};
  TCoordXFormRec X;
  TRubberbandLayer* R;
  explicit Band(TFloatRectRec Loc) {
    C.CoordXForm = &X;
    R = C.Add<TRubberbandLayer>();
    R->SetLocation(Loc);
  }
};

TEST(RubberbandLayer, DragStates) {
  Band B(MakeFloatRect(10, 10, 50, 30));  // last pixel (49, 29), centre (29, 19)
  struct Case {
    int32_t x, y;
    TRubberbandDragState all, moveOnly;
  };
  const Case cases[] = {
      {53, 33, rdsSizeBR, rdsNone},  // 4 pixels beyond the last pixel
      {54, 34, rdsNone, rdsNone},    // 5 pixels
      {10, 10, rdsSizeTL, rdsMove},  {49, 10, rdsSizeTR, rdsNone}, {10, 29, rdsSizeBL, rdsNone},
      {29, 10, rdsSizeT, rdsMove},   {29, 29, rdsSizeB, rdsNone},  {10, 19, rdsSizeL, rdsMove},
      {49, 19, rdsSizeR, rdsNone},   {29, 19, rdsMove, rdsMove},   {20, 15, rdsMove, rdsMove},
      {60, 19, rdsNone, rdsNone},
  };
  for (const Case& k : cases) EXPECT_EQ(B.R->GetDragState(k.x, k.y), k.all) << k.x << "," << k.y;
  B.R->Handles = TRubberbandHandles{rhMove};
  for (const Case& k : cases) EXPECT_EQ(B.R->GetDragState(k.x, k.y), k.moveOnly) << k.x << "," << k.y;
  EXPECT_TRUE(B.R->HitTest(20, 15));
  EXPECT_FALSE(B.R->HitTest(49, 29));
}

TEST(RubberbandLayer, ScriptedDrags) {
  {  // a scaled move at view scale 2 moves half the mouse distance
    Band B(MakeFloatRect(10, 10, 50, 30));
    B.X = TCoordXFormRec{131072, 131072, 0, 0, 32768, 32768};
    B.R->SetScaled(true);
    int changes = 0;
    B.R->OnUserChange = [&](TObject*) { ++changes; };
    B.C.MouseDown(mbLeft, {}, 60, 40);  // (20, 15) in bitmap pixels: inside
    EXPECT_TRUE(B.R->IsDragging());
    B.C.MouseMove({}, 80, 50);
    EXPECT_EQ(B.R->Location(), MakeFloatRect(20, 15, 60, 35));
    EXPECT_EQ(changes, 1);
    B.C.MouseMove({}, 80, 50);  // unchanged: nothing fires
    EXPECT_EQ(changes, 1);
    // A second button during the drag changes nothing.
    B.C.MouseDown(mbRight, {}, 62, 62);
    EXPECT_EQ(B.R->DragState(), rdsMove);
    B.C.MouseUp(mbRight, {}, 62, 62);
    B.C.MouseUp(mbLeft, {}, 80, 50);
    EXPECT_FALSE(B.R->IsDragging());
  }
  {  // the left edge dragged past the right edge leaves MinWidth
    Band B(MakeFloatRect(10, 10, 50, 30));
    B.C.MouseDown(mbLeft, {}, 10, 19);
    ASSERT_EQ(B.R->DragState(), rdsSizeL);
    B.C.MouseMove({}, 90, 19);
    EXPECT_EQ(B.R->Location(), MakeFloatRect(40, 10, 50, 30));
    B.C.MouseUp(mbLeft, {}, 90, 19);
  }
  {  // MaxWidth limits widening only when it exceeds MinWidth
    for (float maxw : {5.0f, 0.0f, 60.0f}) {
      Band B(MakeFloatRect(10, 10, 50, 30));
      B.R->MaxWidth = maxw;
      B.C.MouseDown(mbLeft, {}, 49, 19);
      B.C.MouseMove({}, 200, 19);
      EXPECT_EQ(B.R->Location().Right, maxw == 60.0f ? 70.0f : 200.0f) << maxw;
      B.C.MouseUp(mbLeft, {}, 200, 19);
    }
  }
  {  // a resizing handler that keeps the location suppresses the step
    Band B(MakeFloatRect(10, 10, 50, 30));
    int changes = 0, locs = 0;
    B.R->OnUserChange = [&](TObject*) { ++changes; };
    B.C.OnChange = [&](TLayerCollection*) { ++locs; };
    B.R->OnResizing = [&](TObject*, const TFloatRectRec& Old, TFloatRectRec& New, TRubberbandDragState s,
                          TShiftState) {
      EXPECT_EQ(Old, MakeFloatRect(10, 10, 50, 30));
      EXPECT_EQ(s, rdsSizeBR);
      New = B.R->Location();
    };
    B.C.MouseDown(mbLeft, {}, 49, 29);
    B.C.MouseMove({}, 70, 70);
    EXPECT_EQ(B.R->Location(), MakeFloatRect(10, 10, 50, 30));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(locs, 0);
  }
}

TEST(RubberbandLayer, ChildBindingAndFreeOrder) {
  for (bool childFirst : {true, false}) {
    TLayerCollection C(nullptr);
    int changes = 0;
    C.OnChange = [&](TLayerCollection*) { ++changes; };
    auto* child = C.Add<TBitmapLayer>();
    child->SetLocation(MakeFloatRect(1, 2, 30, 40));
    child->SetScaled(true);
    auto* band = C.Add<TRubberbandLayer>();
    band->SetChildLayer(child);
    EXPECT_EQ(band->Location(), child->Location());
    EXPECT_TRUE(band->Scaled());
    EXPECT_TRUE(band->LayerOptions() & loNoUpdate);
    EXPECT_TRUE(child->HasNotification(band));
    changes = 0;
    band->SetLocation(MakeFloatRect(5, 5, 25, 25));  // the child follows and repaints
    EXPECT_EQ(child->Location(), MakeFloatRect(5, 5, 25, 25));
    EXPECT_EQ(changes, 1);
    if (childFirst) {
      child->Free();
      EXPECT_EQ(band->ChildLayer(), nullptr);
      EXPECT_FALSE(band->LayerOptions() & loNoUpdate);
      band->Free();
    } else {
      changes = 0;
      band->Free();
      EXPECT_FALSE(child->HasNotification(band));
      EXPECT_EQ(child->Location(), MakeFloatRect(5, 5, 25, 25));
      child->Free();  // must touch nothing freed
    }
    EXPECT_EQ(C.Count(), 0);
  }
}

TEST(RubberbandLayer, PaintsDashedFrameAndHandles) {
  TLayerCollection C(nullptr);
  auto* R = C.Add<TRubberbandLayer>();
  R->SetLocation(MakeFloatRect(10, 10, 30, 20));
  TBitmap32 B;
  B.SetSize(40, 30);
  B.ClearWith(0xFF808080);
  R->DoPaint(&B);
  // Handles: white squares with a black border, 2 * HandleSize wide.
  EXPECT_EQ(B.GetPixel(7, 7), clBlack32);
  EXPECT_EQ(B.GetPixel(8, 8), clWhite32);
  EXPECT_EQ(B.GetPixel(20, 10), clWhite32);  // side handle at (Cx, Top)
  EXPECT_EQ(B.GetPixel(20, 15), 0xFF808080u);  // inside stays
  // The stippled outline alternates two white and two black pixels.
  const TColor32 top[] = {B.GetPixel(14, 10), B.GetPixel(15, 10), B.GetPixel(16, 10), B.GetPixel(17, 10)};
  int white = 0;
  for (TColor32 c : top) white += c == clWhite32;
  EXPECT_EQ(white, 2);
}

}  // namespace layerstest_cpp
