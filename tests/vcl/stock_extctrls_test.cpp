// Panels, images, radio groups, splitters, scroll boxes and glyph buttons.
#include <gtest/gtest.h>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Jpeg.h"
#include "platform/vcl/ComCtrls.h"
#include "tests/support/HeadlessHarness.h"

namespace stock_extctrls_test {

using headless::HeadlessTest;

// Builds stock controls on a headless form, drives them through setters or simulated mouse and
// keyboard input, and checks the state, layout or pixels that follow. Event handlers record their
// calls, through Note into Log or in locals, so the tests can tell how often and in what order
// events fired. Input and repainting go through the message queue, which Pump empties. Where
// appearance matters, the form is painted into a bitmap with PaintTo and single pixels are
// compared, in form client coordinates.
class StockExt : public headless::FormTest {};

TEST_F(StockExt, RadioGroupClicksForCodeAndUser) {
  auto* g = Make<TRadioGroup>(Form, 10, 10, 200, 120);
  g->Items()->SetCommaText("Small,Medium,Large,Huge");
  // Items fill the columns from top to bottom: Small and Medium in the first, Large and Huge in
  // the second. That is why button 2 lies to the right of button 1.
  g->SetColumns(2);
  ASSERT_EQ(g->ButtonCount(), 4);
  EXPECT_EQ(g->Buttons(2)->Caption(), "Large");
  EXPECT_GT(g->Buttons(2)->Left(), g->Buttons(1)->Left()) << "second column";
  g->OnClick = [&](TObject*) { Note("click " + std::to_string(g->ItemIndex())); };
  // Setting the index from code fires OnClick just as a user's click does, but setting the same
  // value again does not, so the log holds a single "click 1".
  g->SetItemIndex(1);
  g->SetItemIndex(1);
  TRadioButton* huge = g->Buttons(3);
  Click(huge, 3, 3);
  EXPECT_EQ(Log, (std::vector<std::string>{"click 1", "click 3"}));
  EXPECT_FALSE(g->Buttons(1)->Checked());
  // Deletes the selected item, so the selection falls back to -1 instead of moving to a neighbour.
  g->Items()->Delete(3);
  EXPECT_EQ(g->ItemIndex(), -1);
  EXPECT_EQ(g->ButtonCount(), 3);
}

TEST_F(StockExt, ImageCanvasDrawsIntoItsBitmapAndSizesToIt) {
  auto* img = Make<TImage>(Form, 10, 10, 40, 30);
  // Asking an empty image for its canvas creates a bitmap of the control's size, hence the picture
  // width of 40 below.
  img->Canvas()->Brush()->SetColor(clRed);
  img->Canvas()->FillRect(TRect(0, 0, 40, 30));
  ASSERT_NE(dynamic_cast<TBitmap*>(img->Picture()->Graphic()), nullptr);
  EXPECT_EQ(img->Picture()->Width(), 40);
  EXPECT_EQ(img->Canvas()->Pixels(5, 5), TColor(clRed));
  img->SetAutoSize(true);
  TBitmap b;
  b.SetSize(64, 48);
  img->Picture()->SetGraphic(&b);
  EXPECT_EQ(img->Width(), 64);
  EXPECT_EQ(img->Height(), 48);
  // Off before SetBounds, since an auto-sized image follows its picture's 64 x 48 and would not
  // keep 100 x 100.
  img->SetAutoSize(false);
  img->SetBounds(10, 10, 100, 100);
  img->SetStretch(true);
  img->SetProportional(true);
  img->SetCenter(true);
  // Width limits the scale: 64 x 48 becomes 100 x 75. The 25 spare rows are split in half, rounded
  // down, so the top is 12 and the bottom 12 + 75 = 87.
  EXPECT_EQ(img->DestRect(), TRect(0, 12, 100, 87));
  TJPEGImage jpeg;
  img->Picture()->SetGraphic(&jpeg);
  // Assigning null drops the JPEG, so the next Canvas call starts from an empty picture again.
  img->Picture()->Assign(nullptr);
  EXPECT_NO_THROW(img->Canvas()) << "an empty picture becomes a bitmap";
}

TEST_F(StockExt, PaintBoxPaintsThroughOnPaint) {
  auto* pb = Make<TPaintBox>(Form, 20, 20, 30, 30);
  pb->OnPaint = [&](TObject*) {
    Note("paint");
    pb->Canvas()->Brush()->SetColor(RGB(0, 0, 255));
    pb->Canvas()->FillRect(TRect(0, 0, 30, 30));
  };
  // Invalidate only marks the area; Pump and Update carry out the painting that calls OnPaint.
  pb->Invalidate();
  Pump();
  Form->Update();
  ASSERT_FALSE(Log.empty());
  TBitmap shot;
  shot.SetSize(Form->ClientWidth(), Form->ClientHeight());
  Form->PaintTo(shot.Canvas()->Handle(), 0, 0);
  // The box covers form pixels 20 to 49 each way, so (25, 25) is inside it and (60, 60) outside.
  // This also shows that its canvas origin is the box's corner, not the form's.
  EXPECT_EQ(shot.Canvas()->Pixels(25, 25), TColor(RGB(0, 0, 255)));
  EXPECT_NE(shot.Canvas()->Pixels(60, 60), TColor(RGB(0, 0, 255)));
}

TEST_F(StockExt, PanelBevelsShrinkTheClientAreaForAlignedChildren) {
  auto* panel = Make<TPanel>(Form, 0, 0, 200, 100);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  panel->SetBorderWidth(3);
  auto* child = Make<TPanel>(panel, 0, 0);
  child->SetAlign(alClient);
  // Each side loses the default outer bevel (2), the inner bevel (2) and the border (3), 7 in all:
  // 200 - 7 = 193 and 100 - 7 = 93.
  EXPECT_EQ(child->BoundsRect(), TRect(7, 7, 193, 93));
}

TEST_F(StockExt, SplitterResizesItsNeighbourWithinMinSize) {
  auto* left = Make<TPanel>(Form, 0, 0, 120, 100);
  left->SetAlign(alLeft);
  auto* split = Make<TSplitter>(Form, 120, 0);
  split->SetAlign(alLeft);
  // A left-aligned splitter resizes the control on its left edge; the drags below depend on
  // finding it.
  ASSERT_EQ(split->FindControl(), left);
  int moved = 0;
  split->OnMoved = [&](TObject*) { ++moved; };
  // Screen points taken before the drag: the splitter moves with it.
  auto drag = [&](int dx) {
    // Computed once and reused for press, move and release, so dx is the exact distance dragged.
    TPoint from = At(split, 1, 10);
    InputMouseMove(from.X, from.Y);
    InputMouseButton(InputButton::Left, true, from.X, from.Y);
    Pump();
    InputMouseMove(from.X + dx, from.Y);
    Pump();
    InputMouseButton(InputButton::Left, false, from.X + dx, from.Y);
    Pump();
  };
  drag(30);
  // 120 + 30 = 150, with OnMoved fired once for the whole drag.
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(moved, 1);
  // With AutoSnap on, a drag below MinSize may collapse the neighbour to nothing; off, the size is
  // held at the minimum.
  split->AutoSnap = false;
  // Asks for 150 - 130 = 20, and the width stops at MinSize instead.
  drag(-130);
  EXPECT_EQ(left->Width(), split->MinSize);
}

TEST_F(StockExt, SpeedButtonsInAGroupAndBitBtnKinds) {
  auto* a = Make<TSpeedButton>(Form, 10, 10);
  auto* b = Make<TSpeedButton>(Form, 40, 10);
  // A shared nonzero group index makes the buttons exclusive: pressing one releases the other.
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  int clicks = 0;
  a->OnClick = [&](TObject*) { ++clicks; };
  Click(a, 3, 3);
  EXPECT_TRUE(a->Down());
  Click(b, 3, 3);
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(b->Down());
  // Ignored while AllowAllUp is false, because the group would be left with no button down.
  b->SetDown(false);
  EXPECT_TRUE(b->Down()) << "the group keeps one button down";
  // The setting belongs to the group, so changing it on b shows on a as well. A click on the
  // button that is down may now release it.
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp());
  Click(b, 3, 3);
  EXPECT_FALSE(b->Down());
  // Being released by b's click is not a click on a, so only its own click counts.
  EXPECT_EQ(clicks, 1);

  auto* ok = Make<TBitBtn>(Form, 10, 50);
  // The kind sets the modal result, the default flag and the caption in one go.
  ok->SetKind(bkOK);
  EXPECT_EQ(ok->ModalResult, mrOk);
  EXPECT_TRUE(ok->Default());
  EXPECT_EQ(ok->Caption(), "OK");
  TBitmap strip;
  // Twice as wide as high, so the glyph is read as two 16 x 16 images side by side.
  strip.SetSize(32, 16);
  ok->SetGlyph(&strip);
  EXPECT_EQ(ok->NumGlyphs, 2);
  // Enter goes to the default button, whose ModalResult then becomes the form's.
  Key(VK_RETURN);
  EXPECT_EQ(Form->ModalResult, mrOk);
}

TEST_F(StockExt, ScrollBoxMovesChildrenWithItsBars) {
  auto* box = Make<TScrollBox>(Form, 0, 0, 200, 150);
  // The child reaches down to 450 in a box 150 high, which gives the scroll bar a range that
  // includes 100.
  auto* far = Make<TPanel>(box, 10, 400, 50, 50);
  box->VertScrollBar()->SetPosition(100);
  // Scrolling by 100 moves the child itself: 400 - 100 = 300.
  EXPECT_EQ(far->Top(), 300) << "children keep coordinates relative to the scrolled origin";
  box->ScrollInView(far);
  // Together these two checks mean the whole child is visible, whatever position ScrollInView
  // chose.
  EXPECT_GE(far->Top(), 0);
  EXPECT_LE(far->Top() + far->Height(), box->ClientHeight());
}

}  // namespace stock_extctrls_test

namespace stock_extctrls_test {

// Every stock control paints itself (captions, frames, items, glyphs) into
// the form's picture; owner-drawn lists hand each item to their event.
TEST_F(StockExt, EveryControlPaintsAndOwnerDrawListsDrawThroughTheirEvent) {
  auto* list = Make<TListBox>(Form, 300, 10, 100, 60);
  list->Items()->SetCommaText("one,two,three");
  // In this style the list leaves item drawing to OnDrawItem, which is called with the index, the
  // rectangle and the state of an item.
  list->Style = lbOwnerDrawFixed;
  list->SetItemIndex(1);
  std::vector<std::string> drawn;
  list->OnDrawItem = [&](TWinControl*, int32_t i, TRect r, TOwnerDrawState st) {
    // A star marks the selected item, so the log checks the state passed along as well as the
    // order.
    drawn.push_back(list->Items()->Get(i) + (st.Contains(odSelected) ? "*" : ""));
    list->Canvas()->FillRect(r);
  };
  Make<TLabel>(Form, 10, 10)->SetCaption("&Label");
  Make<TButton>(Form, 10, 30)->SetCaption("Button");
  Make<TCheckBox>(Form, 10, 60)->SetState(cbGrayed);
  Make<TRadioButton>(Form, 10, 80)->SetChecked(true);
  Make<TEdit>(Form, 10, 100)->SetText("edit");
  Make<TMemo>(Form, 10, 130, 100, 40)->Lines()->SetText("a\nb");
  auto* combo = Make<TComboBox>(Form, 10, 180);
  combo->Items()->SetCommaText("x,y");
  combo->SetItemIndex(0);
  Make<TScrollBar>(Form, 10, 210);
  Make<TGroupBox>(Form, 150, 10, 100, 50)->SetCaption("Group");
  Make<TStaticText>(Form, 150, 70)->SetCaption("static");
  auto* panel = Make<TPanel>(Form, 150, 100, 100, 40);
  panel->SetCaption("panel");
  panel->SetBevelInner(bvLowered);
  Make<TBevel>(Form, 150, 150, 40, 20)->SetShape(bsFrame);
  Make<TShape>(Form, 200, 150, 30, 30)->SetShape(stCircle);
  Make<TProgressBar>(Form, 150, 190)->SetPosition(50);
  TBitmap glyph;
  glyph.SetSize(32, 16);
  auto* bit = Make<TBitBtn>(Form, 300, 80);
  bit->SetKind(bkYes);
  bit->SetGlyph(&glyph);
  auto* speed = Make<TSpeedButton>(Form, 300, 110);
  speed->SetGlyph(&glyph);
  speed->SetCaption("s");
  Pump();
  // Pump may already have painted the list; clearing here leaves only the calls made by PaintTo.
  drawn.clear();
  TBitmap shot;
  shot.SetSize(Form->ClientWidth(), Form->ClientHeight());
  Form->PaintTo(shot.Canvas()->Handle(), 0, 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"one", "two*", "three"}));
  // The button's raised frame: a light top edge on the face colour.
  EXPECT_NE(shot.Canvas()->Pixels(12, 30), shot.Canvas()->Pixels(5, 5));
  // The button starts at (10, 30), so row 33 is past its top edge and shows the face. (5, 5) is
  // bare form, since no control starts left of or above 10.
  EXPECT_EQ(shot.Canvas()->Pixels(12, 33), shot.Canvas()->Pixels(5, 5));
}

}  // namespace stock_extctrls_test
