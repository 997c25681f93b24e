// The image control: bitmap placement, the back buffer's growth, the stage
// order, update brackets, mouse capture through layers, control-to-bitmap
// mapping, cropped layers, and rendering the whole picture with PaintTo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_Transforms.h"
#include "tests/support/HeadlessHarness.h"

namespace imagetest_cpp {

using headless::HeadlessTest;
using Strings = std::vector<std::string>;

// Each test starts with a borderless 500 by 400 form holding one image control. Both are shown and
// pumped once, so state such as the back buffer may already exist when a test body begins.
class ImageTest : public HeadlessTest {
 protected:
  // The base SetUp must run first, since the form is created through Application. bsNone removes
  // the frame, so the client area is as large as the bounds.
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 500, 400);
    img = new TImage32(form);
    img->SetParent(form);
    form->Show();
    Pump();
  }
  TForm* form = nullptr;
  TImage32* img = nullptr;
};

// Writes a repeatable pattern in wrapping 32-bit arithmetic. The multiplier is odd, so different
// sums give different values, even in the low 24 bits that remain when Alpha is false. Two pixels
// share a sum only if they lie a multiple of 151 columns and 73 rows apart, so in the small
// bitmaps used here a shifted or swapped pixel always shows up as a mismatch.
void Fill(TBitmap32* B, int32_t W, int32_t H, uint32_t Seed, bool Alpha) {
  B->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint32_t v = (uint32_t(x) * 73u + uint32_t(y) * 151u + Seed * 97u) * 2654435761u;
      B->SetPixel(x, y, Alpha ? v : (v | 0xFF000000u));
    }
}

// Runs GetBitmapRect over a table of scale modes and alignments, then checks the empty bitmap and
// the lower limit of the scale.
TEST_F(ImageTest, BitmapRectForEveryModeAndAlign) {
  struct Case {
    TScaleMode mode;
    TBitmapAlign align;
    int32_t cw, ch, bw, bh;
    float scale;
    TRect want;
  };
  // Centring halves the free space and drops the fraction: (301 - 100) / 2 = 100, and at scale 2.5
  // the picture is 250 by 125, giving 25 and 37. Offsets round half to even, so 10.5 becomes 10
  // and -3.5 becomes -4. smResize takes the smaller ratio: 200 by 100 in a 300 by 100 control has
  // ratios 1.5 and 1, so the size stays and centring leaves 50 at the left.
  const Case cases[] = {
      {smNormal, baCenter, 301, 200, 100, 50, 1, TRect(100, 75, 200, 125)},
      {smNormal, baTopLeft, 301, 200, 100, 50, 1, TRect(0, 0, 100, 50)},
      {smNormal, baTile, 301, 200, 100, 50, 1, TRect(0, 0, 100, 50)},
      {smNormal, baCustom, 301, 200, 100, 50, 1, TRect(10, -4, 110, 46)},  // offsets 10.5, -3.5
      {smStretch, baCenter, 301, 200, 100, 50, 1, TRect(0, 0, 301, 200)},
      {smScale, baCenter, 301, 200, 100, 50, 2.5f, TRect(25, 37, 275, 162)},
      {smScale, baTopLeft, 301, 200, 5, 3, 0.5f, TRect(0, 0, 2, 2)},  // 2.5 and 1.5 round to even
      {smResize, baTopLeft, 100, 100, 200, 100, 1, TRect(0, 0, 100, 50)},
      {smResize, baTopLeft, 300, 100, 200, 100, 1, TRect(0, 0, 200, 100)},
      {smResize, baCenter, 300, 100, 200, 100, 1, TRect(50, 0, 250, 100)},
  };
  // The offsets stay set for the whole table, so the rows other than baCustom also prove that they
  // ignore them.
  img->SetOffsetHorz(10.5f);
  img->SetOffsetVert(-3.5f);
  for (const Case& k : cases) {
    img->SetBounds(0, 0, k.cw, k.ch);
    img->Bitmap()->SetSize(k.bw, k.bh);
    img->SetScaleMode(k.mode);
    img->SetBitmapAlign(k.align);
    img->SetScale(k.scale);
    EXPECT_EQ(img->GetBitmapRect(), k.want) << int(k.mode) << "/" << int(k.align);
  }
  // With no pixels there is no ratio to compute, so the rectangle is empty and the cached
  // transform falls back to the identity, where 65536 stands for a scale of 1.
  img->Bitmap()->SetSize(0, 0);
  EXPECT_EQ(img->GetBitmapRect(), TRect(0, 0, 0, 0));
  img->UpdateCache();
  EXPECT_EQ(img->CoordXForm().ScaleX, 65536);
  EXPECT_EQ(img->CoordXForm().ShiftX, 0);
  // Zero is raised to 0.001, which keeps the reciprocal of the scale finite.
  img->SetScale(0);
  EXPECT_FLOAT_EQ(img->Scale(), 0.001f);
}

TEST_F(ImageTest, BufferGrowsByTheMarginAndShrinksPastIt) {
  // The expected widths follow from a margin of 40. A control wider than the buffer makes it grow
  // to the control's width plus 40: 141 exceeds 140 and gives 181. The buffer shrinks only when
  // its surplus passes 40: at 141 the surplus is exactly 40 and 181 stays, at 140 it is 41 and the
  // buffer drops to 140, without a margin.
  const int32_t widths[] = {100, 140, 141, 160, 141, 140};
  const int32_t want[] = {140, 140, 181, 181, 181, 140};
  // The fixture has already shown the control, and a buffer left from that would decide the first
  // result instead of the growth rule.
  img->Buffer()->SetSize(0, 0);  // as before the first paint
  for (size_t i = 0; i < 6; ++i) {
    img->SetBounds(0, 0, widths[i], 50);
    img->Paint();
    EXPECT_EQ(img->Buffer()->Width(), want[i]) << widths[i];
  }
  // A margin of -1 makes the buffer fit exactly. Under the margin of 40 the old width of 140 would
  // have stayed, as its surplus over 120 is just 20.
  img->BufferMargin = -1;
  img->SetBounds(0, 0, 120, 50);
  img->Paint();
  EXPECT_EQ(img->Buffer()->Width(), 120);
}

TEST_F(ImageTest, StagesRunInOrderAndTheBufferReachesTheControl) {
  img->SetBounds(0, 0, 40, 30);
  Fill(img->Bitmap(), 20, 10, 1, false);
  // With its first stage made custom, the control relies on the handler for its background. The
  // bitmap covers 20 by 10 pixels, so (30, 20) must keep the handler's colour while (3, 4) shows
  // the bitmap drawn over it.
  img->PaintStages()->Items(0).Stage = psCustom;
  // The added stage reports index 5, so the list starts with five stages and has six from here on.
  // That makes 6 the first index out of range below.
  img->PaintStages()->Add().Stage = psCustom;
  Strings log;
  img->OnPaintStage = [&](TObject*, TBitmap32* Dest, uint32_t n) {
    log.push_back("stage " + std::to_string(n));
    if (n == 0) Dest->ClearWith(0xFF112233);
  };
  auto* L = img->Layers()->Add<TCustomLayer>();
  L->OnPaint = [&](TObject*, TBitmap32*) { log.push_back("layer"); };
  img->Paint();
  EXPECT_EQ(log, (Strings{"stage 0", "layer", "stage 5"}));
  EXPECT_TRUE(img->BufferValid());
  EXPECT_EQ(img->Buffer()->GetPixel(30, 20), 0xFF112233u);
  EXPECT_EQ(img->Buffer()->GetPixel(3, 4), img->Bitmap()->GetPixel(3, 4));
  // The control shows what the buffer holds.
  for (TPoint p : {TPoint(3, 4), TPoint(30, 20), TPoint(39, 29)})
    EXPECT_EQ(ColorToRGB(img->Canvas()->Pixels(p.X, p.Y)), Color32ToWinColor(img->Buffer()->GetPixel(p.X, p.Y)));
  log.clear();
  img->Paint();  // a valid buffer is only copied
  EXPECT_TRUE(log.empty());
  EXPECT_THROW(img->PaintStages()->Items(6), EListError);
  EXPECT_THROW(img->PaintStages()->Items(-1), EListError);
}

// Events inside the bracket are dropped, not postponed: both counters are still zero after
// EndUpdate.
TEST_F(ImageTest, UpdateBracketHoldsBackResizeAndChange) {
  int resizes = 0, changes = 0;
  img->OnBitmapResize = [&](TObject*) { ++resizes; };
  img->OnChange = [&](TObject*) { ++changes; };
  img->BeginUpdate();
  img->Bitmap()->SetSize(10, 10);
  img->SetBitmapAlign(baCenter);
  img->EndUpdate();
  EXPECT_EQ(resizes, 0);
  EXPECT_EQ(changes, 0);
  img->Bitmap()->SetSize(12, 10);
  EXPECT_EQ(resizes, 1);
  // The resize may have counted as a change too, so the counter restarts before the alignment is
  // set.
  changes = 0;
  img->SetBitmapAlign(baCenter);  // fires even when equal
  EXPECT_EQ(changes, 1);
  // The bracket is already closed, and one EndUpdate too many trips an assertion instead of making
  // the count negative.
  EXPECT_THROW(img->EndUpdate(), EAssertionFailed);
}

TEST_F(ImageTest, MouseCaptureFollowsTheLayers) {
  img->SetBounds(0, 0, 100, 100);
  auto* L = img->Layers()->Add<TPositionedLayer>();
  L->SetLocation(MakeFloatRect(10, 10, 50, 50));
  Strings log;
  // Logs the button's number and whether the layer handed to the event is L, so "down1 L" is a
  // right press that hit the layer.
  img->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int32_t, int32_t, TCustomLayer* l) {
    log.push_back("down" + std::to_string(int(b)) + (l == L ? " L" : " -"));
  };
  // A right press still reports the layer it hits, but captures neither the control's mouse nor a
  // listener in the layer stack.
  Press(img, 20, 20, InputButton::Right);
  EXPECT_NE(GetCaptureControl(), img);
  EXPECT_EQ(img->Layers()->MouseListener(), nullptr);
  Release(img, 20, 20, InputButton::Right);
  Press(img, 20, 20);
  EXPECT_EQ(GetCaptureControl(), img);
  EXPECT_EQ(img->Layers()->MouseListener(), L);
  // The release lies outside the layer's 10 to 50 range. It must still end both captures, because
  // the listener gets it wherever the mouse is.
  Release(img, 70, 70);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(log, (Strings{"down1 L", "down0 L"}));
  // With mouse events off the stack is not asked, so a press over L reports no layer.
  img->Layers()->MouseEvents = false;
  Press(img, 20, 20);
  Release(img, 20, 20);
  EXPECT_EQ(log.back(), "down0 -");
}

TEST_F(ImageTest, ControlToBitmapTruncatesTowardZero) {
  img->SetBounds(0, 0, 200, 200);
  img->Bitmap()->SetSize(40, 40);
  img->SetScaleMode(smScale);
  img->SetBitmapAlign(baCustom);
  struct Case {
    float scale, offset;
    TPoint in, out;
  };
  // The mapping is (point - offset) / scale with the fraction dropped. At scale 2 and offset 10,
  // (5, 7) gives -2.5 and -1.5, hence (-2, -1), where rounding down would give (-3, -2).
  const Case cases[] = {
      {2, 0, TPoint(5, 7), TPoint(2, 3)},   {2, 10, TPoint(5, 7), TPoint(-2, -1)},
      {2, 10, TPoint(15, 16), TPoint(2, 3)}, {0.5f, 0, TPoint(5, 7), TPoint(10, 14)},
      {0.5f, 3, TPoint(0, 0), TPoint(-6, -6)},
  };
  for (const Case& k : cases) {
    img->SetScale(k.scale);
    img->SetOffsetHorz(k.offset);
    img->SetOffsetVert(k.offset);
    EXPECT_EQ(img->ControlToBitmap(k.in), k.out) << k.scale << " " << k.offset;
  }
}

TEST_F(ImageTest, CroppedLayersAreCutToTheBitmapRect) {
  img->SetBounds(0, 0, 60, 60);
  img->Bitmap()->SetSize(20, 20);
  img->Bitmap()->ClearWith(0xFF000000);
  auto* L = img->Layers()->Add<TBitmapLayer>();
  L->Bitmap()->SetSize(10, 10);
  L->Bitmap()->ClearWith(0xFFFF0000);
  L->SetCropped(true);
  struct Case {
    TFloatRectRec loc;
    TPoint red, notRed;
  };
  // The bitmap lies at (0, 0, 20, 20), so the first layer is cut from 15..25 to 15..20. A red
  // point of (-1, -1) means that no red pixel is expected in that row.
  const Case cases[] = {
      {MakeFloatRect(15, 15, 25, 25), TPoint(19, 19), TPoint(21, 21)},  // cut at the bitmap's edge
      {MakeFloatRect(30, 30, 40, 40), TPoint(-1, -1), TPoint(35, 35)},  // wholly outside
      {MakeFloatRect(5, 5, 5.4f, 15), TPoint(-1, -1), TPoint(5, 10)},   // rounds to zero width
  };
  for (const Case& k : cases) {
    L->SetLocation(k.loc);
    img->Paint();
    if (k.red.X >= 0) {
      EXPECT_EQ(img->Buffer()->GetPixel(k.red.X, k.red.Y), 0xFFFF0000u);
    }
    EXPECT_NE(img->Buffer()->GetPixel(k.notRed.X, k.notRed.Y), 0xFFFF0000u);
  }
  // While rendering elsewhere the layer is not cut.
  L->SetLocation(MakeFloatRect(15, 15, 25, 25));
  TBitmap32 out;
  out.SetSize(30, 30);
  img->PaintTo(&out, TRect(0, 0, 20, 20));
  // (22, 22) is inside the layer but beyond the 20 by 20 target rectangle, so red there proves
  // that cropping was off during PaintTo.
  EXPECT_EQ(out.GetPixel(22, 22), 0xFFFF0000u);
}

// A layer sticking out of a centred bitmap at the left and top, stretched
// twice as wide: the source keeps round((C.Left - Dst.Left) x width / DstW)
// = round(2.5) = 2 columns' worth cut off and round(3 x 10 / 10) = 3 rows,
// and only the part over the bitmap is drawn.
TEST_F(ImageTest, CroppedLayersAreCutAtTheLeftAndTop) {
  img->SetBounds(0, 0, 60, 60);
  img->SetBitmapAlign(baCenter);
  img->Bitmap()->SetSize(20, 20);
  img->Bitmap()->ClearWith(0xFF000000);
  ASSERT_EQ(img->GetBitmapRect(), TRect(20, 20, 40, 40));
  // The picture without the layer is painted and copied first, because it is the background on
  // which the expected result is built.
  img->Paint();
  TBitmap32 want;
  want.SetSize(60, 60);
  BlockTransfer(&want, 0, 0, img->Buffer(), TRect(0, 0, 60, 60), dmOpaque);
  auto* L = img->Layers()->Add<TBitmapLayer>();
  Fill(L->Bitmap(), 10, 10, 9, false);
  L->SetLocation(MakeFloatRect(15, 17, 35, 27));
  L->SetCropped(true);
  img->Paint();
  // The layer ends at 35 and 27, short of the bitmap's edge at 40, so the right and bottom stay
  // whole. Seven source rows fill seven target rows, while eight source columns spread over
  // fifteen.
  StretchTransfer(&want, TRect(20, 20, 35, 27), L->Bitmap(), TRect(2, 3, 10, 10), sfNearest, dmOpaque);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 60; ++x)
      ASSERT_EQ(img->Buffer()->GetPixel(x, y), want.GetPixel(x, y)) << x << "," << y;
}

TEST_F(ImageTest, PaintToHalvesTheLayersAndLeavesTheCacheInvalid) {
  Fill(img->Bitmap(), 4, 4, 3, false);
  auto* L = img->Layers()->Add<TBitmapLayer>();
  Fill(L->Bitmap(), 2, 2, 5, false);
  L->SetLocation(MakeFloatRect(2, 0, 4, 2));
  L->SetScaled(true);
  // Makes the cache valid beforehand, so that the later check can show PaintTo invalidating it.
  img->UpdateCache();
  TBitmap32 out, want;
  out.SetSize(2, 2);
  want.SetSize(2, 2);
  img->PaintTo(&out, TRect(0, 0, 2, 2));
  EXPECT_FALSE(img->CacheValid());
  StretchTransfer(&want, TRect(0, 0, 2, 2), img->Bitmap(), TRect(0, 0, 4, 4), sfNearest, dmOpaque);
  // The 4 by 4 picture goes into 2 by 2, so the scaled layer's (2, 0, 4, 2) shrinks to the single
  // pixel at (1, 0).
  StretchTransfer(&want, TRect(1, 0, 2, 1), L->Bitmap(), TRect(0, 0, 2, 2), sfNearest, dmOpaque);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(out.Bits()[i], want.Bits()[i]) << i;
}

TEST_F(ImageTest, FlatteningBlendedLayersMatchesTheTransfers) {
  Fill(img->Bitmap(), 12, 9, 7, false);
  auto* A = img->Layers()->Add<TBitmapLayer>();
  Fill(A->Bitmap(), 5, 4, 11, true);
  A->Bitmap()->SetDrawMode(dmBlend);
  A->SetScaled(true);
  A->SetLocation(MakeFloatRect(1.5f, 0.5f, 8.5f, 6.5f));  // rounds to (2, 0, 8, 6)
  auto* B = img->Layers()->Add<TBitmapLayer>();
  Fill(B->Bitmap(), 6, 6, 13, true);
  B->Bitmap()->SetDrawMode(dmBlend);
  B->Bitmap()->SetMasterAlpha(128);
  B->SetLocation(MakeFloatRect(5, 2, 11, 8));
  auto* Hidden = img->Layers()->Add<TBitmapLayer>();
  Fill(Hidden->Bitmap(), 3, 3, 17, false);
  Hidden->SetVisible(false);

  TBitmap32 out, want;
  out.SetSize(12, 9);
  want.SetSize(12, 9);
  img->PaintTo(&out, TRect(0, 0, 12, 9));
  // The expected picture is built bottom up in insertion order. B's location is as large as its
  // bitmap, so a plain block transfer matches it, and the hidden layer adds nothing.
  BlockTransfer(&want, 0, 0, img->Bitmap(), TRect(0, 0, 12, 9), dmOpaque);
  StretchTransfer(&want, TRect(2, 0, 8, 6), A->Bitmap(), TRect(0, 0, 5, 4), sfNearest, dmBlend);
  BlockTransfer(&want, 5, 2, B->Bitmap(), TRect(0, 0, 6, 6), dmBlend);
  for (int32_t i = 0; i < 12 * 9; ++i) ASSERT_EQ(out.Bits()[i], want.Bits()[i]) << i;
}

// PaintTo onto the image's own bitmap gives the picture PaintTo gives onto a
// fresh one, whether the layers are composed in place (an opaque bitmap at
// its own size) or a copy is painted (anything else), and signals one change.
TEST_F(ImageTest, PaintingOntoTheBitmapItselfEqualsPaintingAFreshPicture) {
  struct Case {
    const char* What;
    TDrawMode Mode;
    uint32_t Master;
    TStretchFilter Filter;
    TRect Rect;
  };
  const Case cases[] = {
      {"opaque at its own size", dmOpaque, 255, sfNearest, TRect(0, 0, 12, 9)},
      {"opaque with a master alpha", dmOpaque, 90, sfLinear, TRect(0, 0, 12, 9)},
      {"blended over the control's colour", dmBlend, 200, sfNearest, TRect(0, 0, 12, 9)},
      {"opaque but master alpha 0 under a linear filter", dmOpaque, 0, sfLinear, TRect(0, 0, 12, 9)},
      {"reduced into a corner", dmOpaque, 255, sfNearest, TRect(0, 0, 6, 5)},
  };
  img->SetColor(TColor(0x3366CC));
  // A stage of its own before the bitmap's, painting whatever it is given.
  // (the control frame's place, which does not run at run time).
  ASSERT_EQ(img->PaintStages()->Items(1).Stage, uint32_t(psControlFrame));
  img->PaintStages()->Items(1).Stage = psCustom;
  img->PaintStages()->Items(1).RunTime = true;
  // The target may be the very bitmap a later stage draws from. A green square written there
  // before the bitmap is read would spoil the source, which the comparison would reveal.
  img->OnPaintStage = [](TObject*, TBitmap32* Dest, uint32_t) { Dest->FillRectClipped(0, 0, 3, 3, 0xFF00FF00u); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    img->Layers()->Clear();
    // The previous pass painted over this bitmap, so its pixels must be restored for each case.
    Fill(img->Bitmap(), 12, 9, 7, true);
    img->Bitmap()->SetDrawMode(c.Mode);
    img->Bitmap()->SetMasterAlpha(c.Master);
    img->Bitmap()->SetStretchFilter(c.Filter);
    auto* A = img->Layers()->Add<TBitmapLayer>();
    Fill(A->Bitmap(), 5, 4, 11, true);
    A->Bitmap()->SetDrawMode(dmBlend);
    A->SetScaled(true);
    A->SetLocation(MakeFloatRect(1.5f, 0.5f, 8.5f, 6.5f));
    auto* B = img->Layers()->Add<TBitmapLayer>();
    Fill(B->Bitmap(), 6, 6, 13, false);
    B->Bitmap()->SetDrawMode(dmBlend);
    B->Bitmap()->SetMasterAlpha(128);
    B->SetScaled(true);
    // This layer reaches one column and one row past the 12 by 9 picture, so clipping at the right
    // and bottom edges is covered as well.
    B->SetLocation(MakeFloatRect(7, 4, 13, 10));
    TBitmap32 want;
    want.SetSize(12, 9);
    // The reference has to come first, since painting onto the bitmap itself destroys the source
    // both pictures are made from.
    img->PaintTo(&want, c.Rect);
    int changes = 0;
    img->OnChange = [&](TObject*) { ++changes; };
    img->PaintTo(img->Bitmap(), c.Rect);
    // The handler refers to a counter local to this pass, so it is detached before the counter
    // goes out of scope and before the next pass changes the bitmap.
    img->OnChange = nullptr;
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(img->CacheValid());
    ASSERT_EQ(img->Bitmap()->Width(), 12);
    ASSERT_EQ(img->Bitmap()->Height(), 9);
    for (int32_t i = 0; i < 12 * 9; ++i) ASSERT_EQ(img->Bitmap()->Bits()[i], want.Bits()[i]) << i;
  }
  img->OnPaintStage = nullptr;
}

TEST_F(ImageTest, FreeingTheControlReachesNoHalfDestroyedView) {
  auto* view = new TImgView32(form);
  view->SetParent(form);
  Fill(view->Bitmap(), 30, 20, 1, false);
  int events = 0;
  view->OnBitmapResize = [&](TObject*) { ++events; };
  view->OnChange = [&](TObject*) { ++events; };
  auto* band = view->Layers()->Add<TRubberbandLayer>();
  band->SetChildLayer(view->Layers()->Add<TBitmapLayer>());
  // Building the view may have raised events. From here on, just those fired by the destructor
  // count, with both handlers still attached and a rubber band still bound to its child.
  events = 0;
  delete view;
  EXPECT_EQ(events, 0);
}

}  // namespace imagetest_cpp

namespace imagetest_cpp {

TEST_F(ImageTest, OverlayUpdatesPaintAtOnceAndCursorsFollowTheBand) {
  img->SetBounds(0, 0, 100, 100);
  img->Bitmap()->SetSize(50, 50);
  img->Paint();
  auto* overlay = img->Layers()->Add<TPositionedLayer>();
  overlay->SetVisible(false);
  overlay->SetLayerOptions(overlay->LayerOptions() | loGDIOverlay);
  int gdi = 0;
  // Attached after the options are set, because turning an invisible layer into a GDI overlay asks
  // for an update by itself and would be counted.
  img->OnGDIOverlay = [&](TObject*) { ++gdi; };
  img->Invalidate();
  // No messages are pumped before the checks, so the repaint has to happen inside SetLocation.
  overlay->SetLocation(MakeFloatRect(1, 1, 2, 2));  // repaints straight away
  EXPECT_EQ(gdi, 1);
  EXPECT_TRUE(img->BufferValid());

  int enters = 0, leaves = 0;
  img->OnMouseEnter = [&](TObject*) { ++enters; };
  img->OnMouseLeave = [&](TObject*) { ++leaves; };
  auto* band = img->Layers()->Add<TRubberbandLayer>();
  band->SetLocation(MakeFloatRect(10, 10, 50, 30));
  // The band's last pixel is (49, 29) and its centre (29, 19). The points are thus the bottom
  // right and bottom left corners, the left and top side handles, and a spot outside the band.
  const std::pair<TPoint, TCursor> hover[] = {
      {TPoint(49, 29), crSizeNWSE}, {TPoint(10, 29), crSizeNESW}, {TPoint(10, 19), crSizeWE},
      {TPoint(29, 10), crSizeNS},   {TPoint(80, 80), crDefault},
  };
  for (auto& [p, c] : hover) {
    MoveTo(img, p.X, p.Y);
    EXPECT_EQ(Screen->Cursor(), c) << p.X << "," << p.Y;
  }
  // The layer's own cursor applies inside the band, away from the handles. (20, 15) is such a
  // point.
  band->Cursor = crHandPoint;
  MoveTo(img, 20, 15);
  EXPECT_EQ(Screen->Cursor(), crHandPoint);
  // Leaves the 100 by 100 control. All the moves before it count as a single enter.
  MoveTo(form, 300, 300);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

}  // namespace imagetest_cpp

namespace imagetest_cpp {

TEST_F(ImageTest, TilingClearingAndAutoSize) {
  img->SetBounds(0, 0, 25, 12);
  img->SetColor(clWhite);
  Fill(img->Bitmap(), 10, 5, 9, false);
  img->SetBitmapAlign(baTile);
  img->Paint();
  // Tiles repeat every 10 columns and 5 rows, so (24, 11) shows bitmap pixel (4, 1).
  for (TPoint p : {TPoint(13, 2), TPoint(24, 11), TPoint(7, 8)})
    EXPECT_EQ(img->Buffer()->GetPixel(p.X, p.Y), img->Bitmap()->GetPixel(p.X % 10, p.Y % 5)) << p.X << "," << p.Y;
  // Centred: the bands around the picture take the control's colour.
  img->SetBitmapAlign(baCenter);
  // The picture starts at ((25 - 10) / 2, (12 - 5) / 2) = (7, 3), which leaves (2, 1) in the
  // surrounding band.
  img->Paint();
  EXPECT_EQ(img->Buffer()->GetPixel(2, 1), clWhite32);
  EXPECT_EQ(img->Buffer()->GetPixel(7, 3), img->Bitmap()->GetPixel(0, 0));
  // A blended picture clears the whole buffer first.
  img->Bitmap()->SetDrawMode(dmBlend);
  // The bitmap is now fully transparent and (10, 5) lies within its area, so white there can only
  // come from clearing beneath it. Otherwise the previous paint would show through.
  img->Bitmap()->ClearWith(0x00000000);
  img->Paint();
  EXPECT_EQ(img->Buffer()->GetPixel(10, 5), clWhite32);

  img->SetScaleMode(smScale);
  img->SetScale(1.5f);
  // Switched on before the bitmap is resized, so the control has to follow the new size without a
  // further call.
  img->SetAutoSize(true);
  img->Bitmap()->SetSize(7, 3);  // 10.5 and 4.5 round to even
  EXPECT_EQ(img->Width(), 10);
  EXPECT_EQ(img->Height(), 4);
}

}  // namespace imagetest_cpp
