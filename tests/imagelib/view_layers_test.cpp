// View layers: adding, clearing and switching layers, the hit test, placed,
// cropped, masked and lens layers in the back buffer, boxes, grips, dimming,
// flattening, and layer moves and resizes through the view's mouse input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace view_layers_test_cpp {

constexpr TIEColorTripleRec kRed{0, 0, 255}, kWhite{255, 255, 255}, kGreen{0, 255, 0}, kGrey{97, 97, 97},
    kBlack{0, 0, 0};

class ViewLayersTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    view = view_fixture::PlaceTestView(form);
    view->SetBackground(TColor(0x00FF00));  // green
    // A white 200 x 150 image at the client origin.
    TIEBitmap* b = view->GetIEBitmap();
    b->Allocate(200, 150, ie24RGB);
    b->Fill(clWhite);
    view->Update();
    Pump();
  }
  // A new current layer of w x h in one colour at (x, y).
  TIELayer* AddLayer(int w, int h, TIEColorTripleRec c, int x, int y) {
    const int i = view->LayersAdd();
    TIELayer* L = view->GetLayer(i);
    L->Bitmap->Allocate(w, h, ie24RGB);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) L->Bitmap->SetPixel24(xx, yy, c);
    L->PosX = x;
    L->PosY = y;
    return L;
  }
  void Repaint() {
    view->Update();
    view->Paint();
  }
  TIEColorTripleRec BB(int x, int y) { return view->BackBuffer()->GetPixel24(x, y); }
  // The back buffer as a PNG in the build folder, to look at.
  void SaveBackBuffer(const std::string& name) { view_fixture::SaveBitmapPng(view->BackBuffer(), name); }
  TForm* form = nullptr;
  TPictorView* view = nullptr;
};

TEST_F(ViewLayersTest, LayersAddMakesACurrentLayerOfTheImageSize) {
  view->GetIEBitmap()->Allocate(640, 480, ie24RGB);
  view->Update();
  int notified = 0;
  view->AddBitmapChangeListener([&](TIEView*, bool) { ++notified; });
  const int i = view->LayersAdd();
  EXPECT_EQ(i, 1);
  EXPECT_EQ(view->GetLayersCount(), 2);
  EXPECT_EQ(view->LayersCurrent(), 1);
  TIEBitmap* b = view->GetIEBitmap();
  EXPECT_EQ(b, view->GetLayer(1)->Bitmap);
  EXPECT_NE(b, view->GetLayer(0)->Bitmap);
  EXPECT_EQ(b->Width(), 640);
  EXPECT_EQ(b->Height(), 480);
  EXPECT_EQ(b->GetPixel24(0, 0), kGreen);
  EXPECT_EQ(b->GetPixel24(639, 479), kGreen);
  EXPECT_GE(notified, 1);
  // Layer 0 kept its pixels.
  EXPECT_EQ(view->GetLayer(0)->Bitmap->Width(), 640);
}

TEST_F(ViewLayersTest, AssignCopiesTheLayerAndSharesItsUserData) {
  TIELayer* a = AddLayer(20, 10, kRed, 5, 6);
  a->Transparency = 77;
  a->Name = "top";
  a->IsMask = true;
  a->LensRate = 3;
  a->Cropped = true;
  a->UserDataLen = 16;
  a->UserData = std::malloc(16);
  {
    // A layer without owner, as a file reader makes them, with a block of its own.
    TIELayer copy(nullptr, false, nullptr);
    copy.UserDataLen = 8;
    copy.UserData = std::malloc(8);
    copy.Assign(a);
    EXPECT_EQ(copy.UserData, a->UserData);
    EXPECT_EQ(copy.UserDataLen, 0);
    EXPECT_EQ(copy.Transparency, 77);
    EXPECT_EQ(copy.Name, "top");
    EXPECT_TRUE(copy.IsMask);
    EXPECT_TRUE(copy.Cropped);
    EXPECT_EQ(copy.LensRate, 3);
    EXPECT_EQ(copy.PosX, 5);
    EXPECT_EQ(copy.PosY, 6);
    EXPECT_NE(copy.Bitmap, a->Bitmap);
    ASSERT_EQ(copy.Bitmap->Width(), 20);
    EXPECT_EQ(copy.Bitmap->GetPixel24(19, 9), kRed);
  }
  // The shared block is still the source's (the view frees it with the layer).
  static_cast<uint8_t*>(a->UserData)[15] = 1;
}

TEST_F(ViewLayersTest, SwitchingFallsBackToASelectableLayerAndIgnoresBadIndexes) {
  AddLayer(10, 10, kRed, 0, 0);
  AddLayer(10, 10, kRed, 0, 0);
  view->GetLayer(2)->Selectable = false;
  view->SetLayersCurrent(0);
  EXPECT_EQ(view->GetIEBitmap(), view->GetLayer(0)->Bitmap);
  view->SetLayersCurrent(2);
  EXPECT_EQ(view->LayersCurrent(), 1);
  EXPECT_EQ(view->GetIEBitmap(), view->GetLayer(1)->Bitmap);
  for (int bad : {-1, 3, 7}) {
    view->SetLayersCurrent(bad);
    EXPECT_EQ(view->LayersCurrent(), 1) << bad;
  }
  // A selection made on one layer comes back after a switch.
  view->Select(2, 2, 6, 6, 0);
  ASSERT_TRUE(view->Selected());
  view->SetLayersCurrent(0);
  EXPECT_TRUE(view->Selected());
  EXPECT_EQ(view->SavedSelectionsCount(), 0);
  EXPECT_THROW(view->GetLayer(3), EListError);
}

TEST_F(ViewLayersTest, LayersClearLeavesLayerZeroWithDefaults) {
  AddLayer(10, 10, kRed, 0, 0);
  AddLayer(10, 10, kRed, 0, 0);
  view->GetLayer(0)->Transparency = 100;
  view->GetLayer(0)->PosX = 5;
  view->LayersClear();
  EXPECT_EQ(view->GetLayersCount(), 1);
  EXPECT_EQ(view->LayersCurrent(), 0);
  EXPECT_EQ(view->GetIEBitmap(), view->GetLayer(0)->Bitmap);
  EXPECT_EQ(view->GetLayer(0)->Transparency, 255);
  EXPECT_EQ(view->GetLayer(0)->PosX, 0);
  EXPECT_EQ(view->GetIEBitmap()->GetPixel24(5, 5), kGreen);
  // With one layer only the image is cleared.
  view->GetIEBitmap()->Fill(clWhite);
  view->GetLayer(0)->Transparency = 100;
  view->LayersClear();
  EXPECT_EQ(view->GetLayer(0)->Transparency, 100);
  EXPECT_EQ(view->GetIEBitmap()->GetPixel24(5, 5), kGreen);
}

TEST_F(ViewLayersTest, PlacedLayersAreDrawnAtTheirPositionSizeAndOpacity) {
  struct Case {
    const char* name;
    int width, height, transparency;
    double zoom;
    TRect client;
  };
  const Case cases[] = {
      {"own size", 0, 0, 255, 100, TRect(30, 20, 70, 50)},
      {"stretched", 80, 60, 255, 100, TRect(30, 20, 110, 80)},
      {"zoomed", 0, 0, 255, 200, TRect(60, 40, 140, 100)},
      {"half opaque", 0, 0, 128, 100, TRect(30, 20, 70, 50)},
  };
  TIELayer* L = AddLayer(40, 30, kRed, 30, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    L->Width = c.width;
    L->Height = c.height;
    L->Transparency = c.transparency;
    view->SetZoom(c.zoom);
    Repaint();
    EXPECT_EQ(L->ClientRect, c.client);
    const TRect& r = c.client;
    for (TPoint in : {TPoint(r.Left, r.Top), TPoint(r.Right - 1, r.Bottom - 1)}) {
      const TIEColorTripleRec p = BB(in.X, in.Y);
      EXPECT_EQ(p.rgbtRed, 255);
      if (c.transparency == 255) {
        EXPECT_EQ(p, kRed);
      } else {
        EXPECT_NEAR(p.rgbtGreen, 127, 2);
        EXPECT_NEAR(p.rgbtBlue, 127, 2);
      }
    }
    for (TPoint out : {TPoint(r.Left - 1, r.Top), TPoint(r.Right, r.Top), TPoint(r.Left, r.Bottom)})
      EXPECT_EQ(BB(out.X, out.Y), kWhite) << out.X << "," << out.Y;
  }
}

TEST_F(ViewLayersTest, CroppedLayersStopAtLayerZerosEdges) {
  // Column x of the layer has red = x.
  TIELayer* L = AddLayer(100, 40, kRed, -50, 10);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) L->Bitmap->SetPixel24(x, y, TIEColorTripleRec{0, 0, uint8_t(x)});
  L->Cropped = true;
  Repaint();
  EXPECT_EQ(L->DrawingInfo[0], 0);   // drawn from layer 0's left edge
  EXPECT_EQ(L->DrawingInfo[4], 50);  // its source starts 50 columns in
  EXPECT_EQ(L->DrawingInfo[6], 50);
  EXPECT_EQ(BB(0, 10).rgbtRed, 50);
  // On the right: what passes layer 0's edge is not drawn.
  L->PosX = 180;
  Repaint();
  EXPECT_EQ(L->DrawingInfo[2], 20);
  EXPECT_EQ(L->DrawingInfo[6], 20);
  EXPECT_EQ(BB(199, 10).rgbtRed, 19);
  EXPECT_EQ(BB(250, 10), kGreen);
  L->Cropped = false;
  Repaint();
  EXPECT_EQ(BB(250, 10).rgbtRed, 70);
}

TEST_F(ViewLayersTest, OnlyLayersOfTwoPixelsInOneDirectionArePainted) {
  for (const auto& [w, h, painted] : std::vector<std::tuple<int, int, bool>>{{1, 1, false}, {1, 2, true}, {2, 1, true}}) {
    TIELayer* L = AddLayer(w, h, kRed, 10, 10);
    Repaint();
    EXPECT_EQ(L->ClientRect == TRect(10, 10, 10 + w, 10 + h), painted) << w << "x" << h;
    EXPECT_EQ(BB(10, 10) == kRed, painted) << w << "x" << h;
    view->LayersClear();
    view->GetIEBitmap()->Allocate(200, 150, ie24RGB);
    view->GetIEBitmap()->Fill(clWhite);
  }
}

TEST_F(ViewLayersTest, HitTestSkipsTransparentPixelsUnlessAsked) {
  TIELayer* L = AddLayer(40, 40, kRed, 50, 50);
  TIEBitmap* a = L->Bitmap->AlphaChannel();
  a->Fill(255);
  a->SetPixel8(5, 5, 0);
  a->Full = false;
  Repaint();
  struct Case {
    int x, y, hit, hitWithTransparent;
  };
  const Case cases[] = {
      {60, 60, 1, 1},    // an opaque pixel of layer 1
      {55, 55, 0, 1},    // its transparent pixel
      {90, 90, 1, 1},    // the right-bottom edge belongs to the layer
      {91, 60, 0, 0},    // past it: layer 0
      {300, 200, -1, -1},  // outside every layer
  };
  for (const Case& c : cases) {
    view->SetSelectionOptions(TIESelectionOptions{});
    EXPECT_EQ(view->FindLayerAt(c.x, c.y), c.hit) << c.x << "," << c.y;
    view->SetSelectionOptions(TIESelectionOptions{iesoSelectTranspLayers});
    EXPECT_EQ(view->FindLayerAt(c.x, c.y), c.hitWithTransparent) << c.x << "," << c.y;
  }
  L->Selectable = false;
  EXPECT_EQ(view->FindLayerAt(60, 60), 0);
  L->Selectable = true;
  L->Visible = false;
  EXPECT_EQ(view->FindLayerAt(60, 60), 0);
}

TEST_F(ViewLayersTest, LayersDrawToFlattensAtFullSizeAndKeepsTheZoom) {
  view->GetIEBitmap()->Allocate(100, 100, ie24RGB);
  view->GetIEBitmap()->Fill(clWhite);
  AddLayer(50, 50, kRed, 80, 80);
  view->SetZoom(50);
  TIEBitmap flat;
  view->LayersDrawTo(&flat);
  ASSERT_EQ(flat.Width(), 130);
  ASSERT_EQ(flat.Height(), 130);
  EXPECT_EQ(flat.GetPixel24(120, 10), kGreen);
  EXPECT_EQ(flat.GetPixel24(10, 120), kGreen);
  EXPECT_EQ(flat.GetPixel24(10, 10), kWhite);
  EXPECT_EQ(flat.GetPixel24(79, 79), kWhite);
  EXPECT_EQ(flat.GetPixel24(80, 80), kRed);
  EXPECT_EQ(flat.GetPixel24(129, 129), kRed);
  EXPECT_EQ(view->Zoom(), 50);
  EXPECT_EQ(view->ZoomFactorX(), 0.5);
  // A cropped layer does not widen the result.
  view->GetLayer(1)->Cropped = true;
  TIEBitmap cropped;
  view->LayersDrawTo(&cropped);
  EXPECT_EQ(cropped.Width(), 100);
  EXPECT_EQ(cropped.GetPixel24(99, 99), kRed);
}

TEST_F(ViewLayersTest, AMaskLayerHidesTheLayerBelowAndIsAlwaysUndone) {
  view->SetEnableAlphaChannel(true);
  TIELayer* L = AddLayer(100, 100, kRed, 0, 0);
  TIEBitmap* a = L->Bitmap->AlphaChannel();
  a->Fill(200);
  a->Full = false;
  // The mask: opaque on the left half, half on a band, clear on the right.
  TIELayer* M = AddLayer(100, 100, kRed, 0, 0);
  M->Bitmap->Allocate(100, 100, ie8g);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) M->Bitmap->SetPixel8(x, y, x < 50 ? 255 : x < 60 ? 100 : 0);
  M->IsMask = true;
  M->Visible = false;
  view->SetLayersCurrent(1);
  Repaint();
  SaveBackBuffer("view_layers_mask");
  // Alpha 200 over white where the mask is open, 100 on the band, nothing past it.
  EXPECT_NEAR(BB(10, 10).rgbtGreen, 55, 2);
  EXPECT_NEAR(BB(55, 10).rgbtGreen, 155, 2);
  EXPECT_EQ(BB(80, 10), kWhite);
  EXPECT_EQ(a->GetPixel8(80, 10), 200);
  EXPECT_FALSE(a->Full);
  // A failing box handler stops the painting; the layer's alpha is back all the same.
  view->SetMouseInteract(TIEMouseInteract{miMoveLayers});
  view->OnDrawLayerBox = [](TObject*, TBitmap*, int32_t) { throw std::runtime_error("box"); };
  Repaint();
  EXPECT_EQ(a->GetPixel8(80, 10), 200);
  EXPECT_EQ(a->GetPixel8(55, 10), 200);
  EXPECT_EQ(L->Bitmap->AlphaChannel(), a);
}

TEST_F(ViewLayersTest, LensesMagnifyLayerZeroOrWhatIsBelow) {
  // Layer 0: red = x, green = y.
  TIEBitmap* b = view->GetIEBitmap();
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) b->SetPixel24(x, y, TIEColorTripleRec{0, uint8_t(y), uint8_t(x)});
  TIELayer* L = AddLayer(40, 40, kRed, 80, 60);
  view->SetLayersCurrent(0);
  // Rate 0.5 is no lens: the layer is drawn as it is.
  L->LensEnabled = true;
  L->LensRate = 0.5;
  Repaint();
  EXPECT_EQ(L->Bitmap->GetPixel24(0, 0), kRed);
  EXPECT_EQ(BB(80, 60), kRed);
  // Rate 2 over layer 0: 21 x 21 pixels around the centre (100, 80).
  struct Case {
    uint8_t source, shape;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    SCOPED_TRACE(int(c.source) * 10 + c.shape);
    L->LensRate = 2;
    L->LensSource = c.source;
    L->LensShape = c.shape;
    Repaint();
    EXPECT_EQ(L->Bitmap->GetPixel24(0, 0), (TIEColorTripleRec{0, 70, 90}));
    EXPECT_EQ(L->Bitmap->GetPixel24(2, 0).rgbtRed, 91);
    EXPECT_EQ(L->Bitmap->GetPixel24(0, 39).rgbtGreen, c.source == 0 ? 90 : 89);
    EXPECT_EQ(L->Bitmap->AlphaChannel()->GetPixel8(0, 0), c.shape == 0 ? 255 : 0);
    EXPECT_EQ(L->Bitmap->AlphaChannel()->GetPixel8(20, 20), 255);
    EXPECT_EQ(L->Bitmap->AlphaChannel()->GetPixel8(1, 20), 255);
    if (c.source == 0 && c.shape == 1) {
      view->SetEnableAlphaChannel(true);
      Repaint();
      SaveBackBuffer("view_layers_lens");
      EXPECT_EQ(BB(80, 60), (TIEColorTripleRec{0, 60, 80}));  // the corner shows layer 0
      EXPECT_EQ(BB(100, 80), L->Bitmap->GetPixel24(20, 20));
      view->SetEnableAlphaChannel(false);
    }
  }
}

TEST_F(ViewLayersTest, GripsAreFoundAroundTheCurrentLayer) {
  AddLayer(40, 30, kRed, 30, 20);
  Repaint();
  ASSERT_EQ(view->GetCurrentLayer()->ClientRect, TRect(30, 20, 70, 50));
  struct Case {
    int x, y, grip;
  };
  const Case cases[] = {{30, 20, 1}, {70, 20, 2}, {70, 50, 3}, {30, 50, 4}, {30, 35, 5}, {70, 35, 6},
                        {50, 20, 7}, {50, 50, 8}, {26, 16, 1}, {34, 24, 1}, {25, 20, 0}, {35, 20, 0},
                        {74, 54, 3}, {75, 54, 0}, {50, 35, 0}};
  for (const Case& c : cases) EXPECT_EQ(view->GetGripAt(c.x, c.y), c.grip) << c.x << "," << c.y;
}

TEST_F(ViewLayersTest, BoxesGripsAndDimmingAreDrawnForTheCurrentLayer) {
  TIELayer* L = AddLayer(40, 30, kRed, 30, 20);
  // Without a layer mode: no box, no grips.
  Repaint();
  EXPECT_EQ(BB(31, 21), kRed);
  EXPECT_EQ(BB(26, 16), kWhite);
  view->SetMouseInteract(TIEMouseInteract{miMoveLayers, miResizeLayers});
  Repaint();
  SaveBackBuffer("view_layers_grips");
  EXPECT_EQ(BB(26, 16), kBlack);  // the grip's outline
  EXPECT_EQ(BB(31, 21), kWhite);  // its inside
  EXPECT_EQ(BB(34, 24), kBlack);
  EXPECT_EQ(BB(35, 25), kRed);
  // The dotted box inverts part of the top edge between the grips.
  int inverted = 0, kept = 0;
  for (int x = 36; x < 45; ++x) (BB(x, 20) == TIEColorTripleRec{255, 255, 0} ? inverted : kept)++;
  EXPECT_GT(inverted, 0);
  EXPECT_GT(kept, 0);
  // A locked layer shows its box without grips.
  L->Locked = true;
  Repaint();
  EXPECT_EQ(BB(31, 21), kRed);
  L->Locked = false;
  // Handlers draw instead.
  std::vector<int> grips;
  int boxes = 0;
  view->OnDrawLayerBox = [&](TObject*, TBitmap*, int32_t layer) { boxes += layer; };
  view->OnDrawLayerGrip = [&](TObject*, TBitmap*, int32_t layer, int32_t grip, TRect r) {
    EXPECT_EQ(layer, 1);
    EXPECT_EQ(r.Width(), 9);
    grips.push_back(grip);
  };
  Repaint();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(grips, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(BB(31, 21), kRed);
  // Only the current layer gets them.
  grips.clear();
  view->SetLayersCurrent(0);
  Repaint();
  EXPECT_TRUE(grips.empty());
  view->OnDrawLayerBox = nullptr;
  view->OnDrawLayerGrip = nullptr;
  // Dimming: a chequered grey outside the current layer.
  view->SetMouseInteract(TIEMouseInteract{});
  view->SetLayersCurrent(1);
  L->DimOutside = true;
  Repaint();
  SaveBackBuffer("view_layers_dim");
  EXPECT_EQ(BB(300, 200), kGrey);
  EXPECT_EQ(BB(301, 201), kGrey);
  EXPECT_EQ(BB(301, 200), kGreen);
  EXPECT_EQ(BB(0, 0), kGrey);
  EXPECT_EQ(BB(1, 0), kWhite);
  EXPECT_EQ(BB(30, 20), kRed);
  EXPECT_EQ(BB(70, 50), kWhite);  // right and bottom edges count as inside
  EXPECT_EQ(BB(71, 51), kGrey);
}

class ViewLayersMouseTest : public ViewLayersTest {
 protected:
  void SetUp() override {
    ViewLayersTest::SetUp();
    L = AddLayer(40, 30, kRed, 30, 20);
    view->SetLayersCurrent(0);
    Repaint();
    view->OnLayerNotify = [this](TObject*, int32_t layer, int32_t event) {
      events.push_back(layer * 10 + event);
      bases.push_back(view->SelectionBase);
    };
    view->SelectionBase = iesbBitmap;
  }
  // The events with repeats of 3 and 4 folded into one.
  std::vector<int> Folded() {
    std::vector<int> r;
    for (int e : events)
      if (r.empty() || r.back() != e || (e % 10 != 3 && e % 10 != 4)) r.push_back(e);
    return r;
  }
  TIELayer* L = nullptr;
  std::vector<int> events;
  std::vector<TIESelectionBase> bases;
};

TEST_F(ViewLayersMouseTest, APressPicksTheLayerAndADragMovesIt) {
  view->SetMouseInteract(TIEMouseInteract{miMoveLayers});
  Press(view, 40, 30);
  EXPECT_EQ(view->LayersCurrent(), 1);
  EXPECT_EQ(view->Cursor(), 1790);
  MoveTo(view, 50, 35);
  EXPECT_EQ(L->PosX, 40);
  EXPECT_EQ(L->PosY, 25);
  MoveTo(view, 60, 45);
  Release(view, 60, 45);
  EXPECT_EQ(L->PosX, 50);
  EXPECT_EQ(L->PosY, 35);
  EXPECT_EQ(Folded(), (std::vector<int>{10, 13, 11}));
  for (TIESelectionBase b : bases) EXPECT_EQ(b, iesbBitmap);
  EXPECT_EQ(view->SelectionBase, iesbBitmap);
  EXPECT_EQ(view->Cursor(), 1785);
  view->Paint();
  EXPECT_EQ(L->ClientRect, TRect(50, 35, 90, 65));
  // A press on layer 0 picks it; being locked, it does not move.
  events.clear();
  Press(view, 150, 120);
  MoveTo(view, 170, 130);
  Release(view, 170, 130);
  EXPECT_EQ(view->LayersCurrent(), 0);
  EXPECT_EQ(view->GetLayer(0)->PosX, 0);
  EXPECT_EQ(Folded(), (std::vector<int>{0, 3, 1}));
}

TEST_F(ViewLayersMouseTest, GripsResizeTheCurrentLayer) {
  view->SetMouseInteract(TIEMouseInteract{miResizeLayers});
  view->SetLayersCurrent(1);
  Repaint();
  struct Case {
    TPoint from, to;
    int posX, posY, width, height;
  };
  const Case cases[] = {
      {{70, 35}, {150, 35}, 30, 20, 120, 30},  // right middle
      {{70, 50}, {100, 80}, 30, 20, 70, 60},   // bottom right
      {{30, 20}, {20, 10}, 20, 10, 50, 40},    // top left
      {{50, 50}, {50, 60}, 30, 20, 40, 40},    // bottom middle
      {{30, 35}, {40, 35}, 40, 20, 30, 30},    // left middle
      {{70, 50}, {10, 10}, 30, 20, 1, 1},      // dragged past the opposite corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.X << "," << c.from.Y);
    L->PosX = 30;
    L->PosY = 20;
    L->Width = L->Height = 0;
    Repaint();
    events.clear();
    Press(view, c.from.X, c.from.Y);
    MoveTo(view, (c.from.X + c.to.X) / 2, (c.from.Y + c.to.Y) / 2);
    MoveTo(view, c.to.X, c.to.Y);
    Release(view, c.to.X, c.to.Y);
    EXPECT_EQ(L->PosX, c.posX);
    EXPECT_EQ(L->PosY, c.posY);
    EXPECT_EQ(L->GetWidth(), c.width);
    EXPECT_EQ(L->GetHeight(), c.height);
    EXPECT_EQ(Folded(), (std::vector<int>{14, 12}));
  }
  // A locked layer has no grips to take.
  L->Width = L->Height = 0;
  L->Locked = true;
  Repaint();
  Press(view, 70, 35);
  MoveTo(view, 150, 35);
  Release(view, 150, 35);
  EXPECT_EQ(L->GetWidth(), 40);
}

TEST_F(ViewLayersMouseTest, CursorsFollowLayersAndGrips) {
  view->SetMouseInteract(TIEMouseInteract{miMoveLayers, miResizeLayers});
  view->SetLayersCurrent(1);
  Repaint();
  struct Case {
    int x, y;
    TCursor cursor;
  };
  const Case cases[] = {{50, 35, 1790}, {70, 35, 1789}, {30, 20, 1786}, {70, 20, 1788}, {50, 50, 1787},
                        {300, 250, 1785}, {150, 120, 1785}};
  for (const Case& c : cases) {
    MoveTo(view, c.x, c.y);
    EXPECT_EQ(view->Cursor(), c.cursor) << c.x << "," << c.y;
  }
  L->Locked = true;
  for (TPoint p : {TPoint(50, 35), TPoint(70, 35)}) {
    MoveTo(view, p.X, p.Y);
    EXPECT_EQ(view->Cursor(), 1785) << p.X;
  }
}

}  // namespace view_layers_test_cpp
